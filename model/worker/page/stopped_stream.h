#pragma once

#include <optional>
#include <string>

namespace lumbrake {

// What the worker does about a channel page whose video has stopped: Twitch is asked about the channel
// once per stopped page load (a page that stays stopped is left to the drop checks' own rhythm), and
// a channel that Twitch calls live is loaded again once, then, when its page does not play on two
// loads in a row, left for another channel.
class StoppedStream {
public:
    // A page load whose video advanced this long played: its stop is a stall, and a new load may
    // play again. Less than this counts as a load that did not play.
    static constexpr double PLAYED_FOR = 300;
    // Page loads in a row that did not play before the channel is left.
    static constexpr int LOADS_BEFORE_LEAVING = 2;

    enum class Step { none, reload, leave };

    // Whether the stop of page load `load` is news: Twitch has not yet been asked about it.
    bool news(const std::string& load) const { return asked_ != load; }
    // Twitch is asked about the channel for the stop of `load`.
    void asked(const std::string& load) { asked_ = load; }
    // Twitch says that `channel` is live on its game while its page load `load`, whose video advanced
    // `played` seconds, has stopped: what to do, once per load.
    Step live(const std::string& channel, const std::string& load, double played);

    // Another channel is watched now.
    void switched() { *this = StoppedStream(); }

private:
    std::optional<std::string> asked_;
    std::optional<std::string> acted_on_;
    std::string channel_;
    int unplayed_loads_ = 0;
};

}  // namespace lumbrake
