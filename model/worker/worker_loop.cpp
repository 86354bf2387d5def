// The main loop: the start, the sign-in and its checks, the passes (drop checks, rotations, the
// in-page script) and their pauses, which news for the worker cuts short.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <stdexcept>

#include "model/json/json_truth.h"
#include "model/language/tr.h"
#include "model/worker/twitch/answer_reading.h"
#include "model/worker/twitch/auth_token.h"
#include "model/worker/browser_thread.h"
#include "model/worker/twitch/gql_queries.h"
#include "model/worker/twitch/page_cookies.h"
#include "model/worker/channels/target_games.h"
#include "model/worker/worker_texts.h"

namespace lumbrake {

namespace {

constexpr const char* STARTING = N_("正在啟動獨立模擬瀏覽器 (WebKitGTK)...");
constexpr const char* CHECKING_SIGN_IN = N_("確認登入狀態中...");
constexpr const char* SIGN_IN_CONFIRMED = N_("✅ 已確認登入！進入自動掛機狀態 (內建綠色引擎運行中)。");
constexpr const char* NOT_SIGNED_IN = N_("⚠️ 未登入！已展示背景瀏覽器，請在其中登入 Twitch！");
constexpr const char* SIGNED_IN_NOW = N_("✅ 登入成功！自動隱藏背景瀏覽器並進入掛機狀態...");
constexpr const char* POINTS_CLAIMED = N_("🪙 已自動點擊領取寶箱點數！");
constexpr const char* SIGN_IN_LOST = N_("⚠️ Twitch 登入已失效，請重新登入！");
constexpr const char* WAITING_FOR_SIGN_IN_TURN = N_("💡 另一個帳號正在登入，完成後再顯示此帳號的登入視窗...");
// Raised where the worker needs its window and has none yet.
const std::string NO_WINDOW = "the worker window is not there";

std::string retry_after(int seconds) {
    return tr("💡 (系統) 暫時沒有可用的頻道，{1} 秒後再試。", seconds);
}

const std::string SWITCH_ON = "document.getElementById('browser_switch').checked = true;";
const std::string SWITCH_OFF = "document.getElementById('browser_switch').checked = false;";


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
    log(tr(STARTING));
    while (!window_.window() && is_running) sleep(WINDOW_POLL);
    sleep(SETTLE);
    log(tr(CHECKING_SIGN_IN));

    while (is_running) {
        if (!wait_for_sign_in()) return;
        const PassesEnd end = run_passes();
        if (end == PassesEnd::stopped || !is_running) return;
        // After a rest outside the hours: the sign-in is looked at again, and the passes begin afresh.
        if (end == PassesEnd::rested) continue;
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
    // After a refusal the token turned down counts only when a check made with it is answered with
    // the user; it is tried again now and then in the background. Another token is a new sign-in,
    // taken at once (the drop checks soon tell whether Twitch takes it).
    const std::size_t token = std::hash<std::string>{}(token_from_cookies(cookies));
    const double now = context_.clock->monotonic();
    if (!refused_token_.is(token)) {
        refused_token_.accepted();
        return true;
    }
    if (!refused_token_.due(token, now)) return false;
    switch (check_token()) {
        case TokenCheck::taken:
            refused_token_.accepted();
            return true;
        case TokenCheck::refused:
            refused_token_.refused(token, now);
            return false;
        case TokenCheck::unanswered:
            // Says nothing of the token: its rhythm stays, and it is tried again shortly.
            refused_token_.unanswered(now);
            return false;
    }
    return false;
}

BrowserThread::TokenCheck BrowserThread::check_token() {
    const std::optional<nlohmann::ordered_json> reply = fetch_gql(INVENTORY_QUERY);
    if (!reply) return gql_.last_unauthorized() ? TokenCheck::refused : TokenCheck::unanswered;
    // An integrity refusal, an outage's errors: no word on the token.
    if (!reply->is_object() || gql_.refused(*reply, {"currentUser"})) return TokenCheck::unanswered;
    const nlohmann::ordered_json* data = answer::find_member(*reply, "data");
    if (data == nullptr || !data->is_object()) return TokenCheck::unanswered;
    const nlohmann::ordered_json* user = answer::find_member(*data, "currentUser");
    if (user != nullptr && user->is_object()) return TokenCheck::taken;
    // No user without any error: Twitch does not know the token.
    return user != nullptr && user->is_null() ? TokenCheck::refused : TokenCheck::unanswered;
}

void BrowserThread::set_browser_switch(bool on) {
    if (const auto panel = host.panel_window()) panel->post_script(on ? SWITCH_ON : SWITCH_OFF);
}

bool BrowserThread::wait_for_sign_in() {
    const auto& turn = context_.sign_in_turn;
    const std::string& account = context_.account;
    while (is_running) {
        try {
            if (signed_in()) {
                log(tr(SIGN_IN_CONFIRMED));
                return true;
            }
            // One sign-in window at a time: another account's waits.
            bool told = false;
            while (is_running && turn && !turn->take(account)) {
                if (!std::exchange(told, true)) log(tr(WAITING_FOR_SIGN_IN_TURN));
                sleep(SIGN_IN_POLL);
            }
            log(tr(NOT_SIGNED_IN));
            host.sign_in_needed(true);
            show_browser();
            set_browser_switch(true);
            while (is_running) {
                sleep(SIGN_IN_POLL);
                if (signed_in()) {
                    log(tr(SIGNED_IN_NOW));
                    hide_browser();
                    set_browser_switch(false);
                    break;
                }
            }
            if (turn) turn->release(account);
            host.sign_in_needed(false);
            if (!is_running) return false;
        } catch (...) {
            // A page that is loading or a window call that fails: check again shortly.
            if (turn) turn->release(account);
            sleep(SIGN_IN_RETRY);
        }
    }
    return true;
}

BrowserThread::PassesEnd BrowserThread::run_passes() {
    if (outside_hours()) {
        rest_outside_hours();
        return PassesEnd::rested;
    }
    campaigns_known_ = false;
    desk_.signed_in_anew();
    book_.signed_in_anew();  // the campaigns list is asked at once
    // A new sign-in: the page's identity is learnt afresh, and its first request is waited for.
    gql_.await_page_identity();
    gql_.signed_in_anew();
    CheckSchedule checks;
    std::optional<double> last_rotate;
    bool stream_stopped_now = false;
    bool waiting_for_targets = false;
    RetryBackoff retry;
    while (is_running) {
        try {
            // Intervals are measured on the monotonic clock: setting the system's clock changes none.
            const double now = context_.clock->monotonic();
            // Outside the hours to earn nothing is asked of Twitch: the worker rests until they start.
            if (outside_hours()) {
                rest_outside_hours();
                return PassesEnd::rested;
            }
            if (news_waiting()) take_news(now);
            if (checks.due(now)) {
                refresh_campaigns(now);
                channel_live_ = false;
                check_drops();
                const std::optional<std::vector<DropCard>> cards = desk_.fresh();
                if (!gql_.sign_in_lost()) watch_channel(now);
                // The check has asked about the channel: a page that has stopped is dealt with on that answer.
                if (!gql_.sign_in_lost()) stopped_at_check();
                if (!gql_.sign_in_lost() && cards) claim_finished_drops(now, *cards);
                checks.done(now, check_worked_);
            } else if (stream_stopped_now) {
                // The page's player knows first: its channel is asked about now, not at the next check.
                stream_stopped_at();
            }
            stream_stopped_now = false;
            if (gql_.sign_in_lost()) {
                log(tr(SIGN_IN_LOST));
                return PassesEnd::sign_in_lost;
            }
            const auto channel = watching_.current_channel.get();
            const bool no_channel = !channel || channel->empty();
            if (no_channel && TargetGames(host.target_games()).names().empty()) {
                // Nothing to watch: the panel says so once, and the worker waits for a target game.
                if (!waiting_for_targets) rotate_game();
                waiting_for_targets = true;
                pause_for(AFTER_PASS);
                continue;
            }
            waiting_for_targets = false;
            if (nothing_earnable()) {
                // Resting or watching for channel points until something can be earned; then the
                // passes go on from a fresh page, with a drop check at once and a rotation (no channel
                // is watched).
                if (idle_until_earnable()) checks = CheckSchedule();
                continue;
            }
            if (!last_rotate || now - *last_rotate > ROTATE_INTERVAL || no_channel) {
                if (no_channel && retry.waiting(now, host.target_games())) {
                    pause_for(AFTER_ROTATION);
                    continue;
                }
                rotate_game();
                last_rotate = now;
                if (gql_.sign_in_lost()) {
                    log(tr(SIGN_IN_LOST));
                    return PassesEnd::sign_in_lost;
                }
                after_rotation(now, retry);
                sleep(AFTER_ROTATION);
                continue;
            }
            run_claim_script();
            stream_stopped_now = pause_watching_stream(AFTER_PASS) == PauseEnd::stream_stopped;
        } catch (...) {
            // The called operations log their own failures; the pass is simply tried again.
            sleep(AFTER_PASS);
        }
    }
    return PassesEnd::stopped;
}

bool BrowserThread::news_waiting() {
    const std::optional<double> start = book_.next_start();
    return targets_changed_ || hung_channel_.get() || (start && context_.clock->now() >= *start);
}

bool BrowserThread::pause_for(double seconds) {
    if (news_waiting()) return false;
    // A wake that came before the token was taken is seen by the look after it.
    const std::stop_token woken = news_wake_.token();
    if (news_waiting()) return false;
    // A campaign's start ends the pause too.
    double wait = seconds;
    if (const std::optional<double> start = book_.next_start()) {
        wait = std::clamp(*start - context_.clock->now(), 0.0, seconds);
    }
    context_.clock->wait(wait, woken);
    return !news_waiting();
}

void BrowserThread::targets_changed() {
    targets_changed_ = true;
    news_wake_.wake();
}

void BrowserThread::take_news(double now) {
    bool facts = false;
    if (targets_changed_.exchange(false) && book_.target_added()) {
        refresh_campaigns(now);
        facts = true;
    }
    if (const std::optional<double> start = book_.next_start(); start && context_.clock->now() >= *start) {
        // Campaigns that began are earnable from now on.
        book_.recompute();
        campaigns_changed();
        facts = true;
    }
    if (const auto hung = hung_channel_.exchange(std::nullopt); hung && watching_.current_channel.get() == *hung) {
        set_channel_aside(*hung);
    }
    if (facts) leave_if_nothing_to_earn();
}

BrowserThread::PauseEnd BrowserThread::pause_watching_stream(double seconds) {
    const auto window = window_.window();
    if (!window || !window_.page_state()) return pause_for(seconds) ? PauseEnd::slept : PauseEnd::news;
    for (double slept = 0; slept < seconds && is_running; slept += STREAM_WATCH_STEP) {
        if (!pause_for(STREAM_WATCH_STEP)) return PauseEnd::news;
        const std::optional<PageState> state = window_.page_state();
        if (state) note_page_played(*state);
        // A page load that stopped is asked about once: the pause ends early only for a new stop.
        if (const auto stopped = stopped_stream(state); stopped && stops_.news(stopped->load)) {
            return PauseEnd::stream_stopped;
        }
    }
    return PauseEnd::slept;
}

void BrowserThread::after_rotation(double now, RetryBackoff& retry) {
    const auto channel = watching_.current_channel.get();
    if (channel && !channel->empty()) {
        retry.succeeded();
        desk_.channel_switched();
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
            log(drop_claim_clicked_text());
            desk_.clicked();
        }
        if (const auto points = res->find("points"); points != res->end() && is_set(*points)) log(tr(POINTS_CLAIMED));
    } catch (...) {
        // The in-page script only nudges the page; a failed run leaves no trace.
    }
}

}  // namespace lumbrake
