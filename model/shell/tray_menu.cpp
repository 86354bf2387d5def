#include "model/shell/tray_menu.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "model/bridge/api.h"
#include "model/language/tr.h"
#include "model/settings/program_name.h"

namespace lumbrake {
namespace {

const platform::Rgb SLATE_BLUE{73, 109, 137};
const platform::Rgb WHITE{255, 255, 255};

// At quit a window may already be gone (the user closed the worker window, or the event loop has
// ended); that must not keep the process alive, so each step's failure is only reported.
template <typename Step>
void quit_step(const char* what, Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        std::cout << "quit: " << what << ": " << e.what() << std::endl;
    }
}

}  // namespace

platform::Image create_image(const std::filesystem::path& resources) {
    const auto icon_file = resources / ICON_FILE;
    try {
        if (std::filesystem::exists(icon_file)) return platform::Image::load(icon_file);
    } catch (const std::exception&) {
        // An unreadable icon is no failure: the drawn image takes its place, silently.
    }
    platform::Image image(64, 64, SLATE_BLUE);
    image.fill_rectangle(16, 16, 48, 48, WHITE);
    return image;
}

void show_window(ShellState& shell) {
    if (!shell.ui_window) throw std::runtime_error("there is no control panel window");
    shell.ui_window->show();
}

namespace {

// Everything the quit does after the icon has been stopped; never returns.
[[noreturn]] void quit_after_the_icon(ShellState& shell) {
    quit_step("stop the workers", [&] {
        if (shell.api != nullptr) shell.api->stop_workers();
    });
    quit_step("destroy the control panel", [&] {
        if (shell.ui_window) shell.ui_window->destroy();
    });
    quit_step("destroy the worker window", [&] {
        if (shell.worker_window) shell.worker_window->destroy();
    });
    // The other accounts' worker windows.
    std::vector<std::shared_ptr<platform::WebWindow>> others;
    quit_step("list the accounts' windows", [&] {
        if (shell.api != nullptr) others = shell.api->worker_windows();
    });
    for (const auto& window : others) {
        if (window == shell.worker_window) continue;
        quit_step("destroy an account's worker window", [&] { window->destroy(); });
    }
    if (shell.end_process) shell.end_process(0);
    std::_Exit(0);
}

// The icon's title: the program, what its accounts do, and a pause of every account while it lasts.
std::string tray_title(const std::string& summary, bool paused) {
    std::string title = summary.empty() ? PROGRAM_NAME : PROGRAM_NAME + " — " + summary;
    if (paused) title += " " + tr(PAUSED_TITLE);
    return title;
}

// The menu's items as source texts, in order: the panel, the pause of every account (when there is a
// program to pause) and the quit.
std::vector<const char*> menu_sources(bool with_pause) {
    std::vector<const char*> sources{OPEN_ITEM};
    if (with_pause) sources.push_back(PAUSE_ITEM);
    sources.push_back(QUIT_ITEM);
    return sources;
}

std::vector<std::string> menu_labels(bool with_pause) {
    std::vector<std::string> labels;
    for (const char* source : menu_sources(with_pause)) labels.push_back(tr(source));
    return labels;
}

// The language changed: the menu's words and the icon's title in the new one.
void speak_again(ShellState& shell) {
    const std::vector<std::string> labels = menu_labels(true);
    const std::string title = tray_title(shell.api->accounts_summary(), shell.api->paused());
    std::lock_guard lock(shell.tray_mutex);
    if (shell.tray_icon == nullptr) return;
    try {
        shell.tray_icon->set_labels(labels);
        shell.tray_icon->set_title(title);
    } catch (const std::exception& e) {
        // The words are a courtesy like the title; the icon and its menu work on in the old ones.
        std::cout << "tray words: " << e.what() << std::endl;
    }
}

void retitle(ShellState& shell, const std::string& summary, bool paused) {
    std::lock_guard lock(shell.tray_mutex);
    if (shell.tray_icon == nullptr) return;
    try {
        shell.tray_icon->set_title(tray_title(summary, paused));
    } catch (const std::exception& e) {
        // The title is a courtesy; the icon and its menu work on.
        std::cout << "tray title: " << e.what() << std::endl;
    }
}

void say_no_tray_host(ShellState& shell) {
    if (shell.api != nullptr) shell.api->add_log(tr(NO_TRAY_HOST_LINE));
}

}  // namespace

const char* const OPEN_ITEM = N_("開啟控制面板");
const char* const PAUSE_ITEM = N_("暫停 / 繼續");
const char* const QUIT_ITEM = N_("完全退出");
const char* const PAUSED_TITLE = N_("⏸️ 已暫停");

void toggle_pause(ShellState& shell) {
    if (shell.api == nullptr) throw std::runtime_error("there is no program to pause");
    shell.api->set_paused(!shell.api->paused());
}

const char* const NO_TRAY_HOST_LINE =
    N_("💡 桌面沒有系統匣（StatusNotifier）可顯示圖示：關閉的控制面板可從應用程式選單再次啟動 Lumbrake 開啟，"
       "也可從選單的「完全退出」結束程式。");

void quit_app(ShellState& shell, platform::TrayIcon& icon) {
    quit_step("stop the tray icon", [&] { icon.stop(); });
    quit_after_the_icon(shell);
}

void quit_program(ShellState& shell) {
    quit_step("stop the tray icon", [&] {
        std::lock_guard lock(shell.tray_mutex);
        if (shell.tray_icon != nullptr) shell.tray_icon->stop();
    });
    quit_after_the_icon(shell);
}

void setup_tray(ShellState& shell) {
    bool made = false;
    try {
        if (shell.tray_factory == nullptr) throw std::runtime_error("no tray toolkit");
        platform::TrayIcon* running = nullptr;
        std::vector<platform::TrayMenuItem> menu;
        const std::vector<std::string> labels = menu_labels(shell.api != nullptr);
        std::size_t label = 0;
        menu.push_back({labels.at(label++), [&shell] { show_window(shell); }, true});
        // One item for both ways: pausing and resuming every account.
        if (shell.api != nullptr) menu.push_back({labels.at(label++), [&shell] { toggle_pause(shell); }, false});
        menu.push_back({labels.at(label++), [&shell, &running] { quit_app(shell, *running); }, false});
        const bool paused_now = shell.api != nullptr && shell.api->paused();
        const std::string summary_now = shell.api != nullptr ? shell.api->accounts_summary() : "";
        auto icon = shell.tray_factory->create(PROGRAM_NAME, create_image(shell.resources),
                                               tray_title(summary_now, paused_now), std::move(menu));
        running = icon.get();
        made = true;
        if (!icon->has_host()) say_no_tray_host(shell);
        {
            std::lock_guard lock(shell.tray_mutex);
            shell.tray_icon = running;
        }
        // With several accounts the icon's title sums up what they do; a pause of all is named too.
        if (shell.api != nullptr) {
            shell.api->set_accounts_listener(
                [&shell](const std::string& summary) { retitle(shell, summary, shell.api->paused()); });
            shell.api->set_paused_listener(
                [&shell](bool paused) { retitle(shell, shell.api->accounts_summary(), paused); });
            // The menu's words and the title follow the language.
            shell.api->set_language_listener([&shell] { speak_again(shell); });
        }
        try {
            icon->run();
        } catch (...) {
            std::lock_guard lock(shell.tray_mutex);
            shell.tray_icon = nullptr;
            throw;
        }
        std::lock_guard lock(shell.tray_mutex);
        shell.tray_icon = nullptr;
    } catch (const std::exception& e) {
        // Only the tray ends; the panel, the worker and the event loop run on without it.
        std::cout << "tray error: " << e.what() << std::endl;
        if (!made) say_no_tray_host(shell);
    }
}

}  // namespace lumbrake
