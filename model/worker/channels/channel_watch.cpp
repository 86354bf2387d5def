#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "model/worker/twitch/answer_reading.h"
#include "model/worker/browser_thread.h"
#include "model/worker/channels/channel_choice.h"
#include "model/worker/campaigns/earnable.h"
#include "model/worker/twitch/gql_queries.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

using answer::Json;

const std::string NO_CATEGORY = "未分類";

std::string channel_not_live(const std::string& channel) {
    return "⚠️ 頻道 " + channel + " 目前沒有在直播，立即切換頻道...";
}
std::string channel_changed_game(const std::string& channel, const std::string& played, const std::string& game) {
    return "⚠️ 頻道 " + channel + " 已改播 [" + played + "]，不再是 [" + game + "]，立即切換頻道...";
}
std::string progress_stalled(const std::string& channel, const std::string& game) {
    return "⚠️ [" + game + "] 的掉寶進度已 10 分鐘沒有增加，重新載入頻道 " + channel + "...";
}
std::string nothing_to_earn(const std::string& game) {
    return "💡 [" + game + "] 的掉寶目前都無法取得（需連結帳號或活動結束前無法完成），切換到其他遊戲...";
}
std::string all_finished(const std::string& game) {
    return "💡 [" + game + "] 的掉寶都已完成，等待領取，切換到其他遊戲...";
}
std::string progress_still_stalled(const std::string& game) {
    return "⚠️ 重新載入後 [" + game + "] 的掉寶進度仍未增加，切換頻道...";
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
    return channel_changed_game(channel, name.empty() ? NO_CATEGORY : name, *game);
}

// The minutes of the listed drops of `game` that can still rise (a finished drop waits for its claim).
ProgressWatch::Minutes minutes_of(const std::vector<DropCard>& cards, const std::string& game) {
    ProgressWatch::Minutes minutes;
    for (const DropCard& card : cards) {
        if (!same_game(card.game, game) || card.minutes >= card.required) continue;
        minutes.emplace_back(card.name.value_or(""), card.minutes);
    }
    return minutes;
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

void BrowserThread::watch_progress(double now, const std::string& channel, const std::string& game,
                                   ProgressWatch& progress) {
    const std::optional<std::vector<DropCard>> cards = std::exchange(fresh_drops_, std::nullopt);
    if (!cards) return;  // the drop check gave no new figures
    const ProgressWatch::Minutes minutes = minutes_of(*cards, game);
    watch_counting(channel, minutes);
    switch (progress.observe(now, channel, minutes)) {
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

bool BrowserThread::leave_if_gone(const std::string& channel, ProgressWatch& progress) {
    if (!channel_gone(channel, watching_.channel_game.get())) return false;
    fresh_drops_.reset();
    progress.reset();
    leave_channel(channel);  // the same pass chooses again
    return true;
}

void BrowserThread::watch_channel(double now, ProgressWatch& progress) {
    const auto channel = watching_.current_channel.get();
    if (!channel || channel->empty()) {
        fresh_drops_.reset();
        progress.reset();
        return;
    }
    const auto game = watching_.channel_game.get();
    if (leave_if_gone(*channel, progress)) return;
    if (!game || gql_.sign_in_lost()) {
        fresh_drops_.reset();
        return;
    }
    if (leave_if_nothing_to_earn(progress)) return;
    watch_progress(now, *channel, *game, progress);
}

bool BrowserThread::leave_if_nothing_to_earn(ProgressWatch& progress) {
    const auto channel = watching_.current_channel.get();
    const auto game = watching_.channel_game.get();
    if (!channel || channel->empty() || !game) return false;
    const std::vector<std::string> earnable = earnable_targets();
    const auto is_game = [&](const std::string& earnable_game) { return same_game(earnable_game, *game); };
    if (earnable.empty() || std::any_of(earnable.begin(), earnable.end(), is_game)) return false;
    // Nothing of this game can be earned while another target game has drops that can.
    log(book_.waits_for_claims(*game) ? all_finished(*game) : nothing_to_earn(*game));
    fresh_drops_.reset();
    progress.reset();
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

}  // namespace lumbrake
