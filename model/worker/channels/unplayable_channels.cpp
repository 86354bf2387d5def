// Channels whose page will not play: set aside for a growing pause (see SetAsideChannels), while the
// worker rests on the off-channel page when no other channel can be watched.
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "model/worker/browser_thread.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

const std::string RESTING = "💤 休息中";
// The pauses told of are forgotten past this many: a pause ends within half an hour anyway.
constexpr std::size_t TOLD_KEPT = 100;

std::string set_aside_line(const std::string& channel, const std::string& at) {
    return "💤 頻道 " + channel + " 的實況無法播放，暫時擱置，" + at + " 再試。";
}
std::string only_set_aside_line(const std::string& game, const std::string& channel, const std::string& at) {
    return "💤 [" + game + "] 目前只有暫時擱置的頻道 " + channel + " 在直播，" + at + " 再試。";
}
std::string resting_note(const std::string& channel, const std::string& at) {
    return "頻道 " + channel + " 無法播放，" + at + " 再試";
}

}  // namespace

std::string BrowserThread::local_clock_at(double monotonic_time) const {
    const double wall = context_.clock->now() + (monotonic_time - context_.clock->monotonic());
    return platform::local_time_text(static_cast<std::time_t>(wall), "%H:%M");
}

void BrowserThread::set_channel_aside(const std::string& channel) {
    const std::optional<std::string> game = watching_.channel_game.get();
    const double until = set_aside_.set_aside(channel, context_.clock->monotonic());
    const std::string at = local_clock_at(until);
    log(set_aside_line(channel, at));
    leave_channel(channel);
    // Its page plays nothing: the window rests until another channel is chosen.
    host.update_channel(RESTING, game.value_or(""), resting_note(channel, at));
    try {
        leave_channel_page(true);
    } catch (const std::exception&) {
        // The next channel's page replaces it anyway.
    }
}

bool BrowserThread::tell_only_set_aside(const std::string& game, const std::vector<std::string>& live) {
    const double now = context_.clock->monotonic();
    std::optional<std::string> first;
    double until = 0;
    for (const std::string& login : live) {
        const std::optional<double> aside = set_aside_.until(login, now);
        if (aside && (!first || *aside < until)) {
            first = login;
            until = *aside;
        }
    }
    if (!first) return false;
    const std::string at = local_clock_at(until);
    // Once for each pause: the searches meanwhile find the same.
    if (told_set_aside_.size() > TOLD_KEPT) told_set_aside_.clear();
    if (told_set_aside_.insert(*first + '\n' + std::to_string(until)).second) log(only_set_aside_line(game, *first, at));
    const auto channel = watching_.current_channel.get();
    if (!channel || channel->empty()) host.update_channel(RESTING, game, resting_note(*first, at));
    return true;
}

void BrowserThread::note_page_played(const PageState& state) {
    const std::optional<std::string> channel = watching_.current_channel.get();
    if (!channel || channel->empty() || state.advanced_seconds < SetAsideChannels::PLAYED_ENOUGH) return;
    if (!shows_page_of(state, *channel)) return;
    set_aside_.played(*channel);
    page_hangs_.played(*channel);
}

}  // namespace lumbrake
