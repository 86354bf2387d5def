#include <exception>
#include <optional>
#include <string>

#include "model/worker/browser_thread.h"

namespace lumbrake {

namespace {

const std::string RELOADED_CHANNEL = "⚠️ 背景瀏覽器的網頁程序意外結束，已重新載入頻道: ";
const std::string RELOADED_PAGE = "⚠️ 背景瀏覽器的網頁程序意外結束，已重新載入頁面。";
const std::string RELOAD_FAILED = "⚠️ 背景瀏覽器的網頁程序意外結束，重新載入失敗: ";

constexpr double WAKE_DELAY = 5.0;  // as after a channel switch

}  // namespace

void BrowserThread::page_process_ended(platform::PageEnd) {
    // The toolkit calls this on its event loop, which must not wait for the window or the panel.
    start_timer(window_.reload_delay(context_.clock->monotonic()), [this] { reload_page(); });
}

void BrowserThread::reload_page() {
    const auto window = window_.window();
    if (!window || !is_running) return;
    const std::optional<std::string> channel = watching_.current_channel.get();
    const bool on_channel = channel && !channel->empty();
    try {
        window->load_url(on_channel ? channel_page_url(*channel) : context_.endpoints.off_channel_page());
    } catch (const std::exception& error) {
        log(RELOAD_FAILED + error.what());
        return;
    }
    if (!on_channel) {
        log(RELOADED_PAGE);
        return;
    }
    log(RELOADED_CHANNEL + *channel);
    // A fresh channel page is woken as after a channel switch.
    start_timer(WAKE_DELAY, [this] { _auto_wake_trick(); });
}

void BrowserThread::load_current_page() {
    const auto window = window_.window();
    if (!window) return;
    const std::optional<std::string> channel = watching_.current_channel.get();
    if (channel && !channel->empty()) {
        load_channel(*channel);
    } else {
        window->load_url(context_.endpoints.off_channel_page());
    }
}

}  // namespace lumbrake
