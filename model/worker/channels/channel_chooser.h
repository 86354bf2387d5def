#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/worker/campaigns/campaign_book.h"
#include "model/worker/channels/game_order.h"
#include "model/worker/channels/set_aside_channels.h"
#include "model/worker/channels/skip_list.h"
#include "model/worker/channels/target_games.h"
#include "model/worker/twitch/twitch_questions.h"
#include "platform/clock.h"

namespace lumbrake {

// The id of Twitch's drops-enabled stream tag.
extern const std::string DROPS_TAG_ID;

// Which game and which channel the worker watches next. The games: the target games with something to
// earn, in the order the user set; a game whose search found nothing lately comes after the others.
// The channels: of those the earnable campaigns of the game name, the live one that counts for the most
// campaigns (one status query); else a live drops-enabled channel from the game's directory (the
// search and its filter), one of the first live ones when none carries the drops tag. Channels left
// lately are kept out for 30 minutes unless no other is live; channels set aside (their page would not
// play) are kept out whatever else is live, and the chooser says so. The channels the user never
// watches are never chosen: a game whose earnable campaigns count only on such channels is passed
// over, with one line each time the list changes. Worker thread only.
class ChannelChooser {
public:
    struct Parts {
        std::shared_ptr<platform::Clock> clock;
        TwitchQuestions& twitch;
        const CampaignBook& book;
        std::function<void(const std::string&)> log;
        std::function<std::size_t(std::size_t count)> random_index;  // in [0, count)
        // While only channels set aside are live: what the panel shows (the game, and a line saying
        // which channel is tried again when).
        std::function<void(const std::string& game, const std::string& note)> show_resting;
        // The user's channels never watched, as the setting's text, read at each choice (none: no
        // channel is skipped).
        std::function<std::string()> skip_channels = {};
    };
    explicit ChannelChooser(Parts parts);

    // The game to watch next among `targets`: of those with a campaign earnable now (`earnable`, as
    // Twitch writes them) on a channel not skipped, else of those with an active campaign, else of
    // all; after the one at
    // `current` (its place in that list) by the order `setting`, unless the channel left last leaves
    // another channel of its game that may count. None when there is no target game.
    struct Game {
        std::string name;   // as the user wrote it
        std::size_t index;  // its place among the games chosen from
    };
    std::optional<Game> choose_game(const TargetGames& targets, const std::vector<std::string>& earnable,
                                    GameOrder setting, int current);

    // A live channel of `game`, when there is one that may count; none (after a log line) when the
    // search failed or found nothing. Failures to read the answer are raised. `watched` and
    // `watched_game` keep the watched channel when it is among the best.
    struct Channel {
        std::string login;
        bool drops_tagged;  // a drops-enabled stream; otherwise one of the first live ones
    };
    std::optional<Channel> choose_channel(const std::string& game, const std::optional<std::string>& watched,
                                          const std::optional<std::string>& watched_game);

    // The watched channel `login` of `game` is left: kept out for a while, and the next choice stays on
    // its game when another of its channels may count.
    void left(const std::string& login, const std::optional<std::string>& game);
    // `login` will not play: set aside (see SetAsideChannels). Gives when it is tried again (monotonic).
    double set_aside(const std::string& login);
    // A load of `login` has played long enough: its count of failed loads starts afresh.
    void played(const std::string& login) { set_aside_.played(login); }

private:
    std::set<std::string> kept_out() const;
    SkipList skip_list() const;
    // The logins among `logins` that the user never watches.
    std::set<std::string> skipped_of(const std::vector<std::string>& logins) const;
    // Whether every earnable campaign of `game` counts only on channels the user never watches (said
    // once each time the list changes).
    bool only_skipped_channels(const std::string& game, const SkipList& skips);
    bool another_channel_may_count(const std::string& game) const;
    std::optional<Channel> choose_named(const std::string& game, bool& search);
    std::optional<Channel> search(const std::string& game);
    std::string pick(const std::string& game, const std::vector<std::string>& best);
    bool tell_only_set_aside(const std::string& game, const std::vector<std::string>& live);

    Parts parts_;
    std::map<std::string, double> resting_games_;  // games whose search found nothing lately (monotonic)
    std::optional<std::string> stay_on_game_;      // the game of the channel just left
    bool staying_ = false;                         // the latest choice stayed on that game
    std::map<std::string, double> left_channels_;  // when each was left (monotonic)
    SetAsideChannels set_aside_;
    std::set<std::string> told_set_aside_;         // the pauses told of
    // The games told to count only on skipped channels, with the key of the list they were told for.
    std::map<std::string, std::string> told_only_skipped_;
    // Of the latest choice: the watched channel, to keep it when it is among the best.
    std::optional<std::string> watched_, watched_game_;
};

}  // namespace lumbrake
