#include "model/shell/tray.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "model/bridge/api.h"

namespace lumbrake {
namespace {

const platform::Rgb kSlateBlue{73, 109, 137};
const platform::Rgb kWhite{255, 255, 255};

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
    const auto icon_file = resources / "logo.ico";
    try {
        if (std::filesystem::exists(icon_file)) return platform::Image::load(icon_file);
    } catch (const std::exception&) {
        // An unreadable icon is no failure: the drawn image takes its place, silently.
    }
    platform::Image image(64, 64, kSlateBlue);
    image.fill_rectangle(16, 16, 48, 48, kWhite);
    return image;
}

void show_window(ShellState& shell) {
    if (!shell.ui_window) throw std::runtime_error("there is no control panel window");
    shell.ui_window->show();
}

void quit_app(ShellState& shell, platform::TrayIcon& icon) {
    quit_step("stop the tray icon", [&] { icon.stop(); });
    quit_step("stop the worker", [&] {
        if (shell.api != nullptr) shell.api->browser_thread().stop();
    });
    quit_step("destroy the control panel", [&] {
        if (shell.ui_window) shell.ui_window->destroy();
    });
    quit_step("destroy the worker window", [&] {
        if (shell.worker_window) shell.worker_window->destroy();
    });
    if (shell.end_process) shell.end_process(0);
    std::_Exit(0);
}

void setup_tray(ShellState& shell) {
    try {
        if (shell.tray_factory == nullptr) throw std::runtime_error("no tray toolkit");
        platform::TrayIcon* running = nullptr;
        std::vector<platform::TrayMenuItem> menu;
        menu.push_back({"開啟控制面板", [&shell] { show_window(shell); }, true});
        menu.push_back({"完全退出", [&shell, &running] { quit_app(shell, *running); }, false});
        const auto icon = shell.tray_factory->create("Lumbrake", create_image(shell.resources), "Lumbrake",
                                                     std::move(menu));
        running = icon.get();
        icon->run();
    } catch (const std::exception& e) {
        // Only the tray ends; the panel, the worker and the event loop run on without it.
        std::cout << "tray error: " << e.what() << std::endl;
    }
}

}  // namespace lumbrake
