// Watching the channel after each drop check and while it plays: a channel gone offline or on to
// another game, drops that earn no minutes, a stream that stopped, a game with nothing left to earn.
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "model/language/tr.h"
#include "model/worker/browser_thread.h"
#include "model/worker/channels/channel_choice.h"
#include "model/worker/channels/skip_list.h"
#include "model/worker/campaigns/earnable.h"
#include "model/worker/twitch/answer_reading.h"
#include "model/worker/twitch/gql_queries.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

using answer::Json;

// A channel page whose video has not advanced for longer than this has stopped playing.
constexpr double STOPPED_AFTER = 20;

constexpr const char* NO_CATEGORY = N_("未分類");

std::string channel_not_live(const std::string& channel) {
    return tr("⚠️ 頻道 {1} 目前沒有在直播，立即切換頻道...", channel);
}
std::string channel_changed_game(const std::string& channel, const std::string& played, const std::string& game) {
    return tr("⚠️ 頻道 {1} 已改播 [{2}]，不再是 [{3}]，立即切換頻道...", channel, played, game);
}
std::string progress_stalled(const std::string& channel, const std::string& game) {
    return tr("⚠️ [{1}] 的掉寶進度已 10 分鐘沒有增加，重新載入頻道 {2}...", game, channel);
}
std::string nothing_to_earn(const std::string& game) {
    return tr("💡 [{1}] 的掉寶目前都無法取得（需連結帳號或活動結束前無法完成），切換到其他遊戲...", game);
}
std::string all_finished(const std::string& game) {
    return tr("💡 [{1}] 的掉寶都已完成，等待領取，切換到其他遊戲...", game);
}
std::string stream_stopped_reload(const std::string& channel) {
    return tr("⚠️ 頻道 {1} 的實況已停止播放，重新載入頁面...", channel);
}
std::string stream_never_plays(const std::string& channel) {
    return tr("⚠️ 頻道 {1} 的實況重新載入後仍無法播放，切換頻道...", channel);
}
std::string channel_skipped(const std::string& channel) {
    return tr("⚠️ 頻道 {1} 已列入略過的頻道，立即切換頻道...", channel);
}
std::string progress_still_stalled(const std::string& game) {
    return tr("⚠️ 重新載入後 [{1}] 的掉寶進度仍未增加，切換頻道...", game);
}

// The line that says why the channel is left, from Twitch's answer about its stream; no value when
// the channel is live on `game` (or on any game when `game` is unknown). Raises AnswerError for an
// answer that cannot be read.
std::optional<std::string> reason_to_leave(const Json& reply, const std::string& channel,
                                           const std::optional<std::string>& game) {
    const Json& user = answer::required_member(answer::required_member(reply, "data"), "user");
    // A login that no longer names a user (renamed, banned) has no stream either.
    const Json* stream = user.is_null() ? nullptr : &answer::required_member(user, "stream");
    if (stream == nullptr || stream->is_null() || answer::required_member(*stream, "type") != "live") {
        return channel_not_live(channel);
    }
    if (!game) return std::nullopt;
    const Json& played = answer::required_member(*stream, "game");
    const std::string name =
        played.is_null() ? "" : answer::expect_text(answer::required_member(played, "name"), "the game's name");
    if (!name.empty() && same_game(name, *game)) return std::nullopt;
    return channel_changed_game(channel, name.empty() ? tr(NO_CATEGORY) : name, *game);
}

}  // namespace

bool BrowserThread::channel_gone(const std::string& channel, const std::optional<std::string>& game) {
    const std::optional<Json> reply = fetch_gql(stream_status_query(channel));
    // A refused question says nothing about the channel either (its user is null then).
    if (!reply || gql_.refused(*reply, {"user"})) return false;
    std::optional<std::string> reason;
    try {
        reason = reason_to_leave(*reply, channel, game);
    } catch (const std::exception&) {
        // An answer that cannot be read says nothing about the channel: it is kept.
        return false;
    }
    channel_live_ = !reason;
    if (!reason) return false;
    log(*reason);
    return true;
}

void BrowserThread::watch_progress(double now, const std::string& channel, const std::string& game) {
    const std::optional<ProgressWatch::Minutes> minutes = desk_.take_minutes(game);
    if (!minutes) return;  // the drop check gave no new figures
    // A stand-in channel's minutes were never going to count.
    if (channel_drops_tagged_ && window_.window()) {
        if (const std::optional<PageState> state = window_.page_state()) {
            desk_.watch_counting(channel, state->load, state->advanced_seconds, *minutes);
        }
    }
    switch (desk_.stall(now, channel, *minutes)) {
        case ProgressWatch::Verdict::keep:
            break;
        case ProgressWatch::Verdict::reload:
            log(progress_stalled(channel, game));
            try {
                load_channel(channel);
            } catch (...) {
                // Only a nudge: if the page cannot be loaded, the channel is left five minutes later.
            }
            break;
        case ProgressWatch::Verdict::leave:
            log(progress_still_stalled(game));
            leave_channel(channel);
            break;
    }
}

bool BrowserThread::leave_if_gone(const std::string& channel) {
    if (!channel_gone(channel, watching_.channel_game.get())) return false;
    desk_.channel_left();
    leave_channel(channel);  // the same pass chooses again
    return true;
}

void BrowserThread::watch_channel(double now) {
    const auto channel = watching_.current_channel.get();
    if (!channel || channel->empty()) {
        desk_.channel_left();
        return;
    }
    const auto game = watching_.channel_game.get();
    if (leave_if_skipped(*channel)) return;
    if (leave_if_gone(*channel)) return;
    if (!game || gql_.sign_in_lost()) {
        desk_.forget_fresh();
        return;
    }
    if (leave_if_nothing_to_earn()) return;
    watch_progress(now, *channel, *game);
}

void BrowserThread::follow_skipped_channels() {
    const auto channel = watching_.current_channel.get();
    if (!channel || channel->empty() || !SkipList(host.skip_channels()).contains(*channel)) return;
    log(channel_skipped(*channel));
    drop_watched_channel();
}

bool BrowserThread::leave_if_skipped(const std::string& channel) {
    if (!SkipList(host.skip_channels()).contains(channel)) return false;
    log(channel_skipped(channel));
    desk_.channel_left();
    leave_channel(channel);  // the same pass chooses again
    return true;
}

bool BrowserThread::leave_if_nothing_to_earn() {
    const auto channel = watching_.current_channel.get();
    const auto game = watching_.channel_game.get();
    if (!channel || channel->empty() || !game) return false;
    const std::vector<std::string> earnable = earnable_targets();
    const auto is_game = [&](const std::string& earnable_game) { return same_game(earnable_game, *game); };
    if (earnable.empty() || std::any_of(earnable.begin(), earnable.end(), is_game)) return false;
    // Nothing of this game can be earned while another target game has drops that can.
    log(book_.waits_for_claims(*game) ? all_finished(*game) : nothing_to_earn(*game));
    desk_.channel_left();
    leave_channel(*channel);  // the same pass chooses again
    return true;
}

void BrowserThread::note_page_played(const PageState& state) {
    const std::optional<std::string> channel = watching_.current_channel.get();
    if (!channel || channel->empty() || state.advanced_seconds < SetAsideChannels::PLAYED_ENOUGH) return;
    if (!shows_page_of(state, *channel)) return;
    chooser_.played(*channel);
    page_hangs_.played(*channel);
}

void BrowserThread::stream_stopped_at() {
    const std::optional<PageState> state = stopped_stream();
    if (!state || !stops_.news(state->load)) return;  // playing again, or asked about already
    stops_.asked(state->load);
    const auto channel = watching_.current_channel.get();
    if (!channel || channel->empty()) return;
    channel_live_ = false;
    if (leave_if_gone(*channel)) return;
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
            // Twitch's player will not play it here (a gate, an error): another channel of the game,
            // and this one only after a pause.
            log(stream_never_plays(channel));
            set_channel_aside(channel);
            return;
    }
}

std::optional<PageState> BrowserThread::stopped_stream() {
    if (!window_.window()) return std::nullopt;
    return stopped_stream(window_.page_state());
}

std::optional<PageState> BrowserThread::stopped_stream(std::optional<PageState> state) {
    const std::optional<std::string> channel = watching_.current_channel.get();
    if (!channel || channel->empty() || !state) return std::nullopt;
    // Only the channel's own page plays its stream (the drops inventory, say, has none).
    if (!shows_page_of(*state, *channel)) return std::nullopt;
    if (state->stopped_seconds <= STOPPED_AFTER) return std::nullopt;
    return state;
}

bool BrowserThread::shows_channel_page(const std::string& login) {
    const auto window = window_.window();
    if (!window) return false;
    const std::optional<PageState> state = window_.page_state();
    return state && shows_page_of(*state, login);
}

}  // namespace lumbrake
