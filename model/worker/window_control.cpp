#include <exception>
#include <mutex>

#include "model/worker/browser_thread.h"
#include "platform/toolkit.h"

namespace lumbrake {

namespace {

constexpr int SHOWN_X = 100;
constexpr int SHOWN_Y = 100;

constexpr double VISIBLE_WAKE_DELAY = 5;
constexpr double PARKED_BEFORE_SCRIPT = 4;
constexpr double PARKED_AFTER_SCRIPT = 1;

const std::string RESOURCES_LOADED = "💡 (系統) 已確保實況資源載入。";
const std::string WOKEN_AND_HIDDEN = "💡 (系統) 背景實況資源短暫喚醒並已關閉隱藏，確保正常計算掉寶時間。";
const std::string WAKE_FAILED = "⚠️ 自動背景喚醒程序發生錯誤: ";

}  // namespace

void BrowserThread::show_browser() {
    const auto window = _worker_window.get();
    std::lock_guard lock(window_mutex_);
    if (!window || is_visible) return;
    try {
        window->move(SHOWN_X, SHOWN_Y);
    } catch (...) {
        // The window is shown wherever it is.
    }
    window->show();
    is_visible = true;
}

void BrowserThread::hide_browser() {
    const auto window = _worker_window.get();
    std::lock_guard lock(window_mutex_);
    if (!window || !is_visible) return;
    window->hide();
    is_visible = false;
}

bool BrowserThread::on_worker_window_closing() {
    // The handler runs inside the event loop, and hiding may wait on it: the window is hidden a moment
    // later, from a thread of its own, as the panel's switch would hide it.
    start_timer(0, [this] {
        try {
            hide_browser();
            set_browser_switch(false);
        } catch (...) {
            // The window or the panel is gone (the program is quitting): nothing left to hide.
        }
    });
    return false;
}

void BrowserThread::stop() {
    is_running = false;
    context_.clock->interrupt();
}

void BrowserThread::_auto_wake_trick() {
    const auto window = _worker_window.get();
    if (!window) return;

    // Whether the user sees the window, read under the lock that the switch holds: the routine parks
    // and shows it only when the switch did not show it, and the switch waits until that is done.
    bool parked_by_routine = false;
    try {
        std::lock_guard lock(window_mutex_);
        if (!is_visible) {
            // Outside every screen: the window is shown there while the stream is woken.
            window->move(platform::kParkedX, platform::kParkedY);
            window->show();
            parked_by_routine = true;
        }
    } catch (const std::exception& error) {
        log(WAKE_FAILED + error.what());
        return;
    }

    if (!parked_by_routine) {
        try {
            sleep(VISIBLE_WAKE_DELAY);
            window->run_script(AUTO_CLAIM_SCRIPT);
            log(RESOURCES_LOADED);
        } catch (...) {
            // The user is looking at the page; nothing to repair.
        }
        return;
    }

    try {
        sleep(PARKED_BEFORE_SCRIPT);
        window->run_script(AUTO_CLAIM_SCRIPT);
        sleep(PARKED_AFTER_SCRIPT);
        {
            // Read again: the user may have asked to see the window meanwhile.
            std::lock_guard lock(window_mutex_);
            if (!is_visible) window->hide();
        }
        log(WOKEN_AND_HIDDEN);
    } catch (const std::exception& error) {
        log(WAKE_FAILED + error.what());
    }
}

}  // namespace lumbrake
