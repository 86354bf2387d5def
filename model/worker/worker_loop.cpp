#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "model/worker/auth_token.h"
#include "model/worker/browser_thread.h"
#include "model/worker/json_truth.h"
#include "model/worker/page_cookies.h"

namespace lumbrake {

namespace {

const std::string STARTING = "正在啟動獨立模擬瀏覽器 (Windows 內建 WebView2)...";
const std::string CHECKING_SIGN_IN = "確認登入狀態中...";
const std::string SIGN_IN_CONFIRMED = "✅ 已確認登入！進入自動掛機狀態 (內建綠色引擎運行中)。";
const std::string NOT_SIGNED_IN = "⚠️ 未登入！已展示背景瀏覽器，請在其中登入 Twitch！";
const std::string SIGNED_IN_NOW = "✅ 登入成功！自動隱藏背景瀏覽器並進入掛機狀態...";
const std::string DROP_CLAIMED = "🎟️ 已自動點擊領取 Twitch 掉寶！";
const std::string POINTS_CLAIMED = "🪙 已自動點擊領取寶箱點數！";
const std::string SIGN_IN_LOST = "⚠️ Twitch 登入已失效，請重新登入！";

std::string retry_after(int seconds) {
    return "💡 (系統) 暫時沒有可用的頻道，" + std::to_string(seconds) + " 秒後再試。";
}

const std::string SWITCH_ON = "document.getElementById('browser_switch').checked = true;";
const std::string SWITCH_OFF = "document.getElementById('browser_switch').checked = false;";

constexpr double WINDOW_POLL = 1;
constexpr double SETTLE = 5;
constexpr double SIGN_IN_POLL = 3;
constexpr double SIGN_IN_RETRY = 2;
constexpr double CHECK_INTERVAL = 60;
constexpr double ROTATE_INTERVAL = 1200;
constexpr double AFTER_ROTATION = 5;
constexpr double AFTER_PASS = 15;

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
        rejected = lost_token_hash_.load();
        notify_sign_in_needed();
    }
}

bool BrowserThread::signed_in(std::optional<std::size_t> rejected) {
    const auto window = _worker_window.get();
    if (!window) throw std::runtime_error("the worker window is not there");
    const std::string cookies = read_cookie_text(*window);
    if (!cookies_show_sign_in(cookies)) return false;
    return !rejected || std::hash<std::string>{}(token_from_cookies(cookies)) != *rejected;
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
    double last_check = 0;
    double last_rotate = 0;
    ProgressWatch progress;
    RetryBackoff retry;
    while (is_running) {
        try {
            const double now = context_.clock->now();
            if (now - last_check > CHECK_INTERVAL) {
                check_drops();
                const std::optional<nlohmann::ordered_json> records = fresh_drops_;
                if (!sign_in_lost_) watch_channel(now, progress);
                if (!sign_in_lost_ && records) claim_finished_drops(now, *records);
                last_check = now;
            }
            if (sign_in_lost_) {
                log(SIGN_IN_LOST);
                return true;
            }
            const auto channel = current_channel.get();
            const bool no_channel = !channel || channel->empty();
            if (now - last_rotate > ROTATE_INTERVAL || no_channel) {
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
            sleep(AFTER_PASS);
        } catch (...) {
            // The called operations log their own failures; the pass is simply tried again.
            sleep(AFTER_PASS);
        }
    }
    return false;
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
        if (!window) throw std::runtime_error("the worker window is not there");
        const auto res = window->run_script(AUTO_CLAIM_SCRIPT);
        if (!res || !res->is_object() || res->empty()) return;
        if (const auto drop = res->find("drop"); drop != res->end() && is_set(*drop)) {
            log(DROP_CLAIMED);
            notify_drop_claimed(current_channel.get().value_or(""));
        }
        if (const auto points = res->find("points"); points != res->end() && is_set(*points)) log(POINTS_CLAIMED);
    } catch (...) {
        // The in-page script only nudges the page; a failed run leaves no trace.
    }
}

}  // namespace lumbrake
