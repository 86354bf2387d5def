#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "model/worker/auth_token.h"
#include "model/worker/browser_thread.h"
#include "model/worker/json_truth.h"
#include "model/worker/page_cookies.h"
#include "model/worker/worker_texts.h"

namespace lumbrake {

namespace {

const std::string STARTING = "正在啟動獨立模擬瀏覽器 (Windows 內建 WebView2)...";
const std::string CHECKING_SIGN_IN = "確認登入狀態中...";
const std::string SIGN_IN_CONFIRMED = "✅ 已確認登入！進入自動掛機狀態 (內建綠色引擎運行中)。";
const std::string NOT_SIGNED_IN = "⚠️ 未登入！已展示背景瀏覽器，請在其中登入 Twitch！";
const std::string SIGNED_IN_NOW = "✅ 登入成功！自動隱藏背景瀏覽器並進入掛機狀態...";
const std::string POINTS_CLAIMED = "🪙 已自動點擊領取寶箱點數！";
const std::string SIGN_IN_LOST = "⚠️ Twitch 登入已失效，請重新登入！";
// Raised where the worker needs its window and has none yet.
const std::string NO_WINDOW = "the worker window is not there";

std::string retry_after(int seconds) {
    return "💡 (系統) 暫時沒有可用的頻道，" + std::to_string(seconds) + " 秒後再試。";
}

const std::string SWITCH_ON = "document.getElementById('browser_switch').checked = true;";
const std::string SWITCH_OFF = "document.getElementById('browser_switch').checked = false;";

std::string stream_stopped_reload(const std::string& channel) {
    return "⚠️ 頻道 " + channel + " 的實況已停止播放，重新載入頁面...";
}

constexpr double WINDOW_POLL = 1;
constexpr double SETTLE = 5;
constexpr double SIGN_IN_POLL = 3;
constexpr double SIGN_IN_RETRY = 2;
constexpr double ROTATE_INTERVAL = 1200;
constexpr double AFTER_ROTATION = 5;
constexpr double AFTER_PASS = 15;
// While a channel page plays, the pause after a pass is slept in steps, the page's player looked at
// after each.
constexpr double STREAM_WATCH_STEP = 3;
// A live channel whose page has stopped playing is loaded again at most this often.
constexpr double STOPPED_RELOAD_INTERVAL = 300;
// A token that Twitch turned down is tried again after this long: the refusal may have been a fault.
constexpr double REJECTED_TOKEN_RETRY = 300;

}  // namespace

void BrowserThread::start_worker_loop() {
    // Start-up: failures here are not caught and end the worker thread.
    log(STARTING);
    while (!_worker_window.get() && is_running) sleep(WINDOW_POLL);
    sleep(SETTLE);
    log(CHECKING_SIGN_IN);

    std::optional<std::size_t> rejected;
    while (is_running) {
        if (!wait_for_sign_in(rejected)) return;
        if (!run_passes()) return;
        // Twitch no longer takes the sign-in: back to the sign-in, where the token it turned down
        // does not count.
        const std::size_t lost = lost_token_hash_.load();
        // Told once per token: the same one turned down again after its retry is no news.
        if (rejected != lost) notify_sign_in_needed();
        rejected = lost;
        lost_at_ = context_.clock->monotonic();
    }
}

bool BrowserThread::signed_in(std::optional<std::size_t> rejected) {
    const auto window = _worker_window.get();
    if (!window) throw std::runtime_error(NO_WINDOW);
    const std::string cookies = read_cookie_text(*window);
    if (!cookies_show_sign_in(cookies)) return false;
    if (!rejected || std::hash<std::string>{}(token_from_cookies(cookies)) != *rejected) return true;
    // The same token again: asked about once more after a while, so that a passing fault on Twitch's
    // side never keeps a signed-in user out.
    return lost_at_ && context_.clock->monotonic() - *lost_at_ >= REJECTED_TOKEN_RETRY;
}

void BrowserThread::set_browser_switch(bool on) {
    if (const auto panel = host.panel_window()) panel->post_script(on ? SWITCH_ON : SWITCH_OFF);
}

bool BrowserThread::wait_for_sign_in(std::optional<std::size_t> rejected) {
    while (is_running) {
        try {
            if (signed_in(rejected)) {
                log(SIGN_IN_CONFIRMED);
                return true;
            }
            log(NOT_SIGNED_IN);
            show_browser();
            set_browser_switch(true);
            while (is_running) {
                sleep(SIGN_IN_POLL);
                if (signed_in(rejected)) {
                    log(SIGNED_IN_NOW);
                    hide_browser();
                    set_browser_switch(false);
                    break;
                }
            }
            if (!is_running) return false;
        } catch (...) {
            // A page that is loading or a window call that fails: check again shortly.
            sleep(SIGN_IN_RETRY);
        }
    }
    return true;
}

bool BrowserThread::run_passes() {
    sign_in_lost_ = false;
    fresh_drops_.reset();
    finished_drops_.forget_sightings();
    list_due_at_.reset();  // a new sign-in: the campaigns list is asked at once
    // A new sign-in: the page's identity is learnt afresh, and its first request is waited for.
    await_page_identity();
    null_user_.user_seen();
    CheckSchedule checks;
    std::optional<double> last_rotate;
    bool stream_stopped_now = false;
    ProgressWatch progress;
    RetryBackoff retry;
    while (is_running) {
        try {
            // Intervals are measured on the monotonic clock: setting the system's clock changes none.
            const double now = context_.clock->monotonic();
            if (checks.due(now)) {
                refresh_campaigns(now);
                check_drops();
                const std::optional<nlohmann::ordered_json> records = fresh_drops_;
                if (!sign_in_lost_) watch_channel(now, progress);
                if (!sign_in_lost_ && records) claim_finished_drops(now, *records);
                checks.done(now, check_worked_);
            } else if (stream_stopped_now) {
                // The page's player knows first: its channel is asked about now, not at the next check.
                stream_stopped_at(now, progress);
            }
            stream_stopped_now = false;
            if (sign_in_lost_) {
                log(SIGN_IN_LOST);
                return true;
            }
            const auto channel = current_channel.get();
            const bool no_channel = !channel || channel->empty();
            if (!last_rotate || now - *last_rotate > ROTATE_INTERVAL || no_channel) {
                if (no_channel && retry.waiting(now, host.target_games())) {
                    sleep(AFTER_ROTATION);
                    continue;
                }
                rotate_game();
                last_rotate = now;
                if (sign_in_lost_) {
                    log(SIGN_IN_LOST);
                    return true;
                }
                after_rotation(now, retry, progress);
                sleep(AFTER_ROTATION);
                continue;
            }
            run_claim_script();
            stream_stopped_now = pause_watching_stream(AFTER_PASS);
        } catch (...) {
            // The called operations log their own failures; the pass is simply tried again.
            sleep(AFTER_PASS);
        }
    }
    return false;
}

bool BrowserThread::pause_watching_stream(double seconds) {
    const auto window = _worker_window.get();
    if (!window || !page_state(*window)) {
        sleep(seconds);
        return false;
    }
    for (double slept = 0; slept < seconds && is_running; slept += STREAM_WATCH_STEP) {
        sleep(STREAM_WATCH_STEP);
        if (stream_stopped()) return true;
    }
    return false;
}

void BrowserThread::stream_stopped_at(double now, ProgressWatch& progress) {
    const auto channel = current_channel.get();
    if (!channel || channel->empty()) return;
    if (leave_if_gone(*channel, progress)) return;
    // Live on its game, yet the page plays nothing: its player is loaded again, now and then.
    if (stopped_reload_at_ && now - *stopped_reload_at_ < STOPPED_RELOAD_INTERVAL) return;
    stopped_reload_at_ = now;
    log(stream_stopped_reload(*channel));
    try {
        load_channel(*channel);
    } catch (...) {
        // Only a nudge: the drop checks keep watching the channel.
    }
}

void BrowserThread::after_rotation(double now, RetryBackoff& retry, ProgressWatch& progress) {
    const auto channel = current_channel.get();
    if (channel && !channel->empty()) {
        retry.succeeded();
        progress.reset();
        return;
    }
    if (const auto delay = retry.failed(now, host.target_games())) log(retry_after(*delay));
}

void BrowserThread::run_claim_script() {
    try {
        const auto window = _worker_window.get();
        if (!window) throw std::runtime_error(NO_WINDOW);
        const auto res = window->run_script(AUTO_CLAIM_SCRIPT);
        if (!res || !res->is_object() || res->empty()) return;
        if (const auto drop = res->find("drop"); drop != res->end() && is_set(*drop)) {
            // A click is no claim yet: the next drop check tells whether Twitch took it.
            log(DROP_CLAIM_CLICKED);
            claims_.clicked();
        }
        if (const auto points = res->find("points"); points != res->end() && is_set(*points)) log(POINTS_CLAIMED);
    } catch (...) {
        // The in-page script only nudges the page; a failed run leaves no trace.
    }
}

}  // namespace lumbrake
