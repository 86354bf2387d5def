// Resting: outside the hours to earn, and with nothing to earn (the page ended, or a channel watched
// for its channel points), until there is work again.
#include <algorithm>
#include <ctime>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/language/tr.h"
#include "model/worker/browser_thread.h"
#include "model/worker/channels/target_games.h"
#include "model/worker/twitch/answer_reading.h"
#include "model/worker/twitch/gql_queries.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

// What the window shows while resting: nothing of the site, in an engine process of its own that
// holds next to nothing.
const std::string NO_PAGE = "about:blank";
constexpr const char* IDLE_CHANNEL_TEXT = N_("💤 目前沒有可賺的掉寶，休息中");
constexpr const char* IDLE_LINE = N_("💤 目前沒有可賺的掉寶：離開頻道並結束頁面休息，活動清單照常檢查。");
constexpr const char* POINTS_TAG = N_("🪙 頻道點數");
constexpr const char* WORK_AGAIN_LINE = N_("🎯 有可賺的掉寶了，重新載入頁面繼續掉寶。");
constexpr const char* HOURS_AGAIN_LINE = N_("▶️ 掉寶時段開始，重新載入頁面繼續掉寶。");
const std::string POINTS_CHOICE = "points";

// The wall clock is looked at at least this often while resting (seconds of the monotonic clock,
// which stands still while the machine sleeps).
constexpr double REST_STEP = 60;
// How often the idle channels are asked about while none is live, or while one is watched.
constexpr double IDLE_CHANNEL_CHECK = 300;
// The pause between two runs of the in-page script on an idle channel (it claims the points bonus).
constexpr double POINTS_STEP = 15;
// How long a site page just asked for is waited for to replace the blank page, and how often it is looked at.
constexpr double SITE_PAGE_WAIT = 15;
constexpr double SITE_PAGE_POLL = 0.1;

std::string hours_channel_text(const std::string& at) { return tr("⏸️ 休息中，{1} 繼續", at); }
std::string hours_line(const std::string& at) { return tr("⏸️ 不在掉寶時段內：離開頻道並結束頁面，{1} 繼續。", at); }
std::string points_line(const std::string& channel) {
    return tr("🪙 目前沒有可賺的掉寶，觀看 {1} 領取頻道點數。", channel);
}

}  // namespace

EarnHours BrowserThread::earn_hours() {
    const std::string text = host.earn_hours();
    try {
        return EarnHours::parse(text);
    } catch (const std::invalid_argument& error) {
        // The panel refuses such a text; one written into the file by hand counts as always.
        if (unreadable_hours_ != text) {
            unreadable_hours_ = text;
            log(tr("⚠️ 無法讀取掉寶時段，視為全天掉寶：{1}", error.what()));
        }
        return EarnHours();
    }
}

bool BrowserThread::outside_hours() { return !earn_hours().inside(context_.clock->now()); }

void BrowserThread::end_page() {
    watching_.current_channel.set(std::nullopt);
    on_channel_page_ = false;
    desk_.channel_left();
    if (const auto window = window_.window()) window->load_url_in_new_process(NO_PAGE);
}

bool BrowserThread::rest_for(double seconds) {
    if (!is_running || targets_changed_) return false;
    // A wake that came before the token was taken is seen by the look after it.
    const std::stop_token woken = news_wake_.token();
    if (!is_running || targets_changed_) return false;
    context_.clock->wait(seconds, woken);
    return is_running && !targets_changed_;
}

void BrowserThread::rest_outside_hours() {
    try {
        end_page();
    } catch (const std::exception&) {
        // A window that cannot load now: the rest goes on all the same, and the page comes back fresh.
    }
    std::optional<std::string> told;
    while (is_running) {
        const EarnHours hours = earn_hours();
        const double wall = context_.clock->now();
        if (hours.inside(wall)) break;
        // Said again whenever the next start moves (the hours changed, the clock was set).
        const std::optional<double> start = hours.next_start(wall);
        const std::string at = start ? platform::local_time_text(static_cast<std::time_t>(*start), "%H:%M") : "--:--";
        if (told != at) {
            told = at;
            log(hours_line(at));
            host.update_channel(hours_channel_text(at), "");
        }
        const double wait = start ? std::clamp(*start - wall, 0.0, REST_STEP) : REST_STEP;
        if (!rest_for(wait)) {
            // News: the rules changed (the next look reads them); a target game added is asked for with
            // the first list after the rest, which is asked at once anyway.
            targets_changed_ = false;
        }
    }
    if (!is_running) return;
    log(tr(HOURS_AGAIN_LINE));
    try {
        if (const auto window = window_.window()) window->load_url(context_.endpoints.off_channel_page());
    } catch (const std::exception&) {
        // The sign-in's look at the page fails too and is made again shortly.
    }
}

bool BrowserThread::nothing_earnable() const {
    if (!campaigns_known_) return false;
    const TargetGames targets(host.target_games());
    if (targets.names().empty() || !earnable_targets().empty()) return false;
    // Drops that are all finished wait for their claims, which a page of the site makes.
    const std::vector<std::string> active = targets.among(book_.active_games());
    return std::none_of(active.begin(), active.end(), [&](const std::string& game) { return book_.waits_for_claims(game); });
}

std::optional<std::string> BrowserThread::live_idle_channel() {
    if (host.when_idle() != POINTS_CHOICE) return std::nullopt;
    // A list of names read as the target games are; a channel the user never wants watched is passed over.
    const TargetGames never(host.skip_channels());
    const TargetGames idle(host.idle_channels());
    for (const std::string& login : idle.names()) {
        if (never.contains(login)) continue;
        const std::optional<nlohmann::ordered_json> reply = fetch_gql(stream_status_query(login));
        if (!reply || gql_.refused(*reply, {"user"})) continue;
        try {
            const auto& user = answer::required_member(answer::required_member(*reply, "data"), "user");
            if (user.is_null()) continue;
            const auto& stream = answer::required_member(user, "stream");
            if (!stream.is_null() && answer::required_member(stream, "type") == "live") return login;
        } catch (const std::exception&) {
            // An answer that cannot be read says nothing of the channel: the next one is asked.
        }
    }
    return std::nullopt;
}

bool BrowserThread::idle_until_earnable() {
    log(tr(IDLE_LINE));
    std::optional<std::string> watched;  // the idle channel watched for its points, if any
    std::optional<double> idle_checked;  // monotonic; when the idle channels were last asked about
    bool page_ended = false;
    bool rest_shown = false;  // whether the channel box says the worker rests
    const auto rest = [&] {
        if (!page_ended) {
            end_page();
            page_ended = true;
        }
        watched.reset();
        if (!std::exchange(rest_shown, true)) host.update_channel(tr(IDLE_CHANNEL_TEXT), "");
    };
    // A load is asked for, not done: until it commits, the window still holds the blank page, whose
    // cookies and identity the next question would find missing (it failed at once). The site's page
    // is waited for first, then its first request.
    const auto await_site_page = [&] {
        for (double waited = 0; !window_.page_state() && waited < SITE_PAGE_WAIT && is_running; waited += SITE_PAGE_POLL) {
            sleep(SITE_PAGE_POLL);
        }
        gql_.await_page_identity();
    };
    // The site's page, for a question to Twitch (its requests carry the page's sign-in and identity).
    const auto site_page = [&] {
        if (!page_ended) return;
        const auto window = window_.window();
        if (!window) return;
        window->load_url(context_.endpoints.off_channel_page());
        page_ended = false;
        await_site_page();
    };
    while (is_running) {
        try {
            if (outside_hours() || gql_.sign_in_lost()) return false;
            const double now = context_.clock->monotonic();
            // The rules or the target games changed: a target game added makes the list due at once.
            if (targets_changed_.exchange(false)) (void)book_.target_added();
            bool facts = false;
            if (const std::optional<double> start = book_.next_start(); start && context_.clock->now() >= *start) {
                book_.recompute();
                campaigns_changed();
                facts = true;
            }
            if (const std::optional<double> due = book_.list_due_at(); !due || now >= *due) {
                site_page();
                refresh_campaigns(now);
                facts = true;
            }
            if (facts && !nothing_earnable()) {
                log(tr(WORK_AGAIN_LINE));
                if (page_ended || watched) {
                    const auto window = window_.window();
                    if (window) window->load_url_in_new_process(context_.endpoints.off_channel_page());
                    page_ended = false;
                    await_site_page();
                }
                watching_.current_channel.set(std::nullopt);
                on_channel_page_ = false;
                return true;
            }
            if (!idle_checked || now - *idle_checked >= IDLE_CHANNEL_CHECK || host.when_idle() != POINTS_CHOICE) {
                idle_checked = now;
                if (host.when_idle() == POINTS_CHOICE) site_page();
                const std::optional<std::string> live = live_idle_channel();
                if (!live) {
                    rest();
                } else if (live != watched) {
                    log(points_line(*live));
                    watched = live;
                    page_ended = false;
                    rest_shown = false;
                    watching_.current_channel.set(std::nullopt);  // no drops channel
                    host.update_channel(*live, tr(POINTS_TAG));
                    load_channel(*live, PageProcess::new_one);
                }
            }
            double wait = REST_STEP;
            if (const std::optional<double> due = book_.list_due_at()) wait = std::clamp(*due - now, 0.0, REST_STEP);
            if (const std::optional<double> start = book_.next_start()) {
                wait = std::clamp(*start - context_.clock->now(), 0.0, wait);
            }
            if (watched) {
                run_claim_script();
                wait = std::min(wait, POINTS_STEP);
            }
            rest_for(wait);
        } catch (...) {
            // The called operations log their own failures; the rest is simply looked at again.
            sleep(POINTS_STEP);
        }
    }
    return false;
}

}  // namespace lumbrake
