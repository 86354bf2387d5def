#pragma once

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/worker/campaigns/campaigns.h"
#include "model/worker/channels/target_games.h"

namespace lumbrake {

// The channels that the campaigns of one game name (those that count only there), in the campaigns'
// order, each once; `kept_out` are left out.
std::vector<std::string> named_channels(const std::vector<const Campaign*>& campaigns,
                                        const std::set<std::string>& kept_out);

// Whether a campaign's minutes count on the channel `login`: it names it, or names no channel.
bool counts_on(const Campaign& campaign, const std::string& login);

// The candidates that count for the most of `campaigns`, in the candidates' order; none when there
// is no candidate.
std::vector<std::string> best_channels(const std::vector<std::string>& candidates,
                                       const std::vector<const Campaign*>& campaigns);

// The logins live on `game` (letter case aside) in an answer to the channels' status query; a user
// that is null, or that cannot be read, is not live. Raises answer::AnswerError when the answer holds
// no list of users.
std::set<std::string> live_on_game(const nlohmann::ordered_json& reply, const std::string& game);

}  // namespace lumbrake
