#include "model/worker/page/window_driver.h"

#include <exception>
#include <mutex>

#include "model/language/tr.h"
#include "platform/toolkit.h"

namespace lumbrake {

namespace {

constexpr int SHOWN_X = 100;
constexpr int SHOWN_Y = 100;

constexpr double VISIBLE_WAKE_DELAY = 5;
constexpr double PARKED_BEFORE_SCRIPT = 4;
constexpr double PARKED_AFTER_SCRIPT = 1;

constexpr const char* RESOURCES_LOADED = N_("💡 (系統) 已確保實況資源載入。");
constexpr const char* WOKEN_AND_HIDDEN = N_("💡 (系統) 背景實況資源短暫喚醒並已關閉隱藏，確保正常計算掉寶時間。");
constexpr const char* WAKE_FAILED = N_("⚠️ 自動背景喚醒程序發生錯誤: {1}");

}  // namespace

WindowDriver::WindowDriver(Parts parts) : parts_(std::move(parts)) {}

void WindowDriver::show() {
    const auto window = window_.get();
    std::lock_guard lock(mutex_);
    if (!window || is_visible_) return;
    try {
        window->move(SHOWN_X, SHOWN_Y);
    } catch (...) {
        // The window is shown wherever it is.
    }
    window->show();
    is_visible_ = true;
}

void WindowDriver::hide() {
    const auto window = window_.get();
    std::lock_guard lock(mutex_);
    if (!window || !is_visible_) return;
    window->hide();
    is_visible_ = false;
}

void WindowDriver::wake() {
    const auto window = window_.get();
    if (!window) return;

    // Whether the user sees the window, read under the lock that the switch holds: the routine parks
    // and shows it only when the switch did not show it, and the switch waits until that is done.
    bool parked_by_routine = false;
    try {
        std::lock_guard lock(mutex_);
        if (!is_visible_) {
            // Outside every screen: the window is shown there while the stream is woken.
            window->move(platform::PARKED_X, platform::PARKED_Y);
            window->show();
            parked_by_routine = true;
        }
    } catch (const std::exception& error) {
        parts_.log(tr(WAKE_FAILED, error.what()));
        return;
    }

    if (!parked_by_routine) {
        try {
            parts_.clock->sleep(VISIBLE_WAKE_DELAY);
            window->run_script(worker::AUTO_CLAIM_SCRIPT);
            parts_.log(tr(RESOURCES_LOADED));
        } catch (...) {
            // The user is looking at the page; nothing to repair.
        }
        return;
    }

    try {
        parts_.clock->sleep(PARKED_BEFORE_SCRIPT);
        window->run_script(worker::AUTO_CLAIM_SCRIPT);
        parts_.clock->sleep(PARKED_AFTER_SCRIPT);
        {
            // Read again: the user may have asked to see the window meanwhile.
            std::lock_guard lock(mutex_);
            if (!is_visible_) window->hide();
        }
        parts_.log(tr(WOKEN_AND_HIDDEN));
    } catch (const std::exception& error) {
        parts_.log(tr(WAKE_FAILED, error.what()));
    }
}

std::optional<PageState> WindowDriver::page_state() {
    const auto window = window_.get();
    if (!window) return std::nullopt;
    try {
        return read_page_state(*window, parts_.endpoints);
    } catch (const std::exception&) {
        // A page that is loading cannot be read: what was learnt before still serves.
        return std::nullopt;
    }
}

}  // namespace lumbrake
