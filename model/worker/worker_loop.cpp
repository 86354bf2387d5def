#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "model/json/json_truth.h"
#include "model/worker/answer_reading.h"
#include "model/worker/auth_token.h"
#include "model/worker/browser_thread.h"
#include "model/worker/gql_queries.h"
#include "model/worker/page_cookies.h"
#include "model/worker/worker_texts.h"

namespace lumbrake {

namespace {

const std::string STARTING = "正在啟動獨立模擬瀏覽器 (WebKitGTK)...";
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
std::string stream_never_plays(const std::string& channel) {
    return "⚠️ 頻道 " + channel + " 的實況重新載入後仍無法播放，切換頻道...";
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

}  // namespace

void BrowserThread::start_worker_loop() {
    // Start-up: failures here are not caught and end the worker thread.
    log(STARTING);
    while (!window_.window() && is_running) sleep(WINDOW_POLL);
    sleep(SETTLE);
    log(CHECKING_SIGN_IN);

    while (is_running) {
        if (!wait_for_sign_in()) return;
        if (!run_passes()) return;
        // Twitch no longer takes the sign-in: back to the sign-in, where the token it turned down
        // counts only once Twitch takes it again. The desktop is told once per lost sign-in.
        refused_token_.refused(gql_.lost_token(), context_.clock->monotonic());
        notify_sign_in_needed();
    }
}

bool BrowserThread::signed_in() {
    const auto window = window_.window();
    if (!window) throw std::runtime_error(NO_WINDOW);
    const std::string cookies = read_cookie_text(*window, context_.endpoints);
    if (!cookies_show_sign_in(cookies)) return false;
    if (!refused_token_.any()) return true;
    // After a refusal a token counts only when a check made with it is answered with the user: the
    // one turned down is tried again now and then in the background, a new one at once.
    const std::size_t token = std::hash<std::string>{}(token_from_cookies(cookies));
    const double now = context_.clock->monotonic();
    if (!refused_token_.due(token, now)) return false;
    if (!token_taken()) {
        refused_token_.refused(token, now);
        return false;
    }
    refused_token_.accepted();
    return true;
}

bool BrowserThread::token_taken() {
    const std::optional<nlohmann::ordered_json> reply = fetch_gql(INVENTORY_QUERY);
    if (!reply || !reply->is_object() || gql_.refused(*reply, "currentUser")) return false;
    const nlohmann::ordered_json* data = answer::find_member(*reply, "data");
    if (data == nullptr || !data->is_object()) return false;
    const nlohmann::ordered_json* user = answer::find_member(*data, "currentUser");
    return user != nullptr && user->is_object();
}

void BrowserThread::set_browser_switch(bool on) {
    if (const auto panel = host.panel_window()) panel->post_script(on ? SWITCH_ON : SWITCH_OFF);
}

bool BrowserThread::wait_for_sign_in() {
    while (is_running) {
        try {
            if (signed_in()) {
                log(SIGN_IN_CONFIRMED);
                return true;
            }
            log(NOT_SIGNED_IN);
            show_browser();
            set_browser_switch(true);
            while (is_running) {
                sleep(SIGN_IN_POLL);
                if (signed_in()) {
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
    fresh_drops_.reset();
    finished_drops_.forget_sightings();
    list_due_at_.reset();  // a new sign-in: the campaigns list is asked at once
    // A new sign-in: the page's identity is learnt afresh, and its first request is waited for.
    gql_.await_page_identity();
    gql_.signed_in_anew();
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
                channel_live_ = false;
                check_drops();
                const std::optional<std::vector<DropCard>> cards = fresh_drops_;
                if (!gql_.sign_in_lost()) watch_channel(now, progress);
                // The check has asked about the channel: a page that has stopped is dealt with on that answer.
                if (!gql_.sign_in_lost()) stopped_at_check();
                if (!gql_.sign_in_lost() && cards) claim_finished_drops(now, *cards);
                checks.done(now, check_worked_);
            } else if (stream_stopped_now) {
                // The page's player knows first: its channel is asked about now, not at the next check.
                stream_stopped_at(progress);
            }
            stream_stopped_now = false;
            if (gql_.sign_in_lost()) {
                log(SIGN_IN_LOST);
                return true;
            }
            const auto channel = watching_.current_channel.get();
            const bool no_channel = !channel || channel->empty();
            if (!last_rotate || now - *last_rotate > ROTATE_INTERVAL || no_channel) {
                if (no_channel && retry.waiting(now, host.target_games())) {
                    sleep(AFTER_ROTATION);
                    continue;
                }
                rotate_game();
                last_rotate = now;
                if (gql_.sign_in_lost()) {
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
    const auto window = window_.window();
    if (!window || !window_.page_state()) {
        sleep(seconds);
        return false;
    }
    for (double slept = 0; slept < seconds && is_running; slept += STREAM_WATCH_STEP) {
        sleep(STREAM_WATCH_STEP);
        // A page load that stopped is asked about once: the pause ends early only for a new stop.
        if (const auto state = stopped_stream(); state && stops_.news(state->load)) return true;
    }
    return false;
}

void BrowserThread::stream_stopped_at(ProgressWatch& progress) {
    const std::optional<PageState> state = stopped_stream();
    if (!state || !stops_.news(state->load)) return;  // playing again, or asked about already
    stops_.asked(state->load);
    const auto channel = watching_.current_channel.get();
    if (!channel || channel->empty()) return;
    channel_live_ = false;
    if (leave_if_gone(*channel, progress)) return;
    // A question that failed says nothing: the drop checks ask again at their own pace.
    if (channel_live_) live_stream_stopped(*channel, *state);
}

void BrowserThread::stopped_at_check() {
    const std::optional<PageState> state = stopped_stream();
    if (!state) return;
    // The check has asked about the channel (still the watched one): not asked again for this load.
    stops_.asked(state->load);
    const auto channel = watching_.current_channel.get();
    // Unless Twitch's answer is known, the next check asks again.
    if (channel_live_ && channel && !channel->empty()) live_stream_stopped(*channel, *state);
}

void BrowserThread::live_stream_stopped(const std::string& channel, const PageState& state) {
    switch (stops_.live(channel, state.load, state.advanced_seconds)) {
        case StoppedStream::Step::none:
            return;
        case StoppedStream::Step::reload:
            // Live on its game, yet the page plays nothing: its player is loaded again.
            log(stream_stopped_reload(channel));
            try {
                load_channel(channel);
            } catch (...) {
                // Only a nudge: the drop checks keep watching the channel.
            }
            return;
        case StoppedStream::Step::leave:
            // Twitch's player will not play it here (a gate, an error): another channel of the game.
            log(stream_never_plays(channel));
            leave_channel(channel);
            return;
    }
}

void BrowserThread::after_rotation(double now, RetryBackoff& retry, ProgressWatch& progress) {
    const auto channel = watching_.current_channel.get();
    if (channel && !channel->empty()) {
        retry.succeeded();
        progress.reset();
        stops_.switched();
        return;
    }
    if (const auto delay = retry.failed(now, host.target_games())) log(retry_after(*delay));
}

void BrowserThread::run_claim_script() {
    try {
        const auto window = window_.window();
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
