// The worker window's page after its engine process ended (a crash, or a page that stopped
// answering): loaded again under the crash back-off, or its channel set aside when it hung again.
#include <exception>
#include <optional>
#include <string>

#include "model/language/tr.h"
#include "model/worker/browser_thread.h"
#include "model/worker/local_clock.h"

namespace lumbrake {

namespace {

constexpr const char* RELOADED_CHANNEL = N_("⚠️ 背景瀏覽器的網頁程序意外結束，已重新載入頻道: {1}");
constexpr const char* RELOADED_PAGE = N_("⚠️ 背景瀏覽器的網頁程序意外結束，已重新載入頁面。");
constexpr const char* RELOAD_FAILED = N_("⚠️ 背景瀏覽器的網頁程序意外結束，重新載入失敗: {1}");
constexpr const char* HUNG_RELOADED_CHANNEL = N_("⚠️ 背景瀏覽器的網頁 30 秒沒有回應，已結束其網頁程序，在新程序重新載入頻道: {1}");
constexpr const char* HUNG_RELOADED_PAGE = N_("⚠️ 背景瀏覽器的網頁 30 秒沒有回應，已結束其網頁程序並重新載入頁面。");
constexpr const char* HUNG_RELOAD_FAILED = N_("⚠️ 背景瀏覽器的網頁 30 秒沒有回應，已結束其網頁程序，重新載入失敗: {1}");

std::string hung_again(const std::string& channel) {
    return tr("⚠️ 頻道 {1} 的網頁再次沒有回應，不再重新載入。", channel);
}
std::string hung_note(const std::string& at) { return tr("⚠️ {1} 網頁沒有回應，已換新的網頁程序重新載入", at); }

constexpr double WAKE_DELAY = 5.0;  // as after a channel switch

}  // namespace

void BrowserThread::page_process_ended(platform::PageEnd reason) {
    // The toolkit calls this on its event loop, which must not wait for the window or the panel.
    start_timer(window_.reload_delay(context_.clock->monotonic()), [this, reason] { reload_page(reason); });
}

void BrowserThread::reload_page(platform::PageEnd reason) {
    const auto window = window_.window();
    if (!window || !is_running) return;
    const bool hung = reason == platform::PageEnd::hung;
    const std::optional<std::string> channel = watching_.current_channel.get();
    const bool on_channel = channel && !channel->empty();
    if (hung && on_channel && page_hangs_.hung(*channel)) {
        // Its page stopped answering again: the worker thread sets the channel aside.
        log(hung_again(*channel));
        hung_channel_.set(*channel);
        news_wake_.wake();
        return;
    }
    try {
        window->load_url(on_channel ? channel_page_url(*channel) : context_.endpoints.off_channel_page());
    } catch (const std::exception& error) {
        log(tr(hung ? HUNG_RELOAD_FAILED : RELOAD_FAILED, error.what()));
        return;
    }
    if (!on_channel) {
        log(tr(hung ? HUNG_RELOADED_PAGE : RELOADED_PAGE));
        return;
    }
    on_channel_page_ = true;
    if (hung) {
        log(tr(HUNG_RELOADED_CHANNEL, *channel));
        host.update_channel_note(hung_note(local_clock_at(*context_.clock, context_.clock->monotonic())));
    } else {
        log(tr(RELOADED_CHANNEL, *channel));
    }
    // A fresh channel page is woken as after a channel switch.
    start_timer(WAKE_DELAY, [this] {
        if (on_channel_page_) _auto_wake_trick();
    });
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
