#pragma once

#include <string>
#include <vector>

namespace lumbrake {

// Every drop campaign that Twitch offers the signed-in user, begun or not, with the user's login.
extern const std::string CAMPAIGNS_QUERY;

// The whole of one campaign, `id`, as the user `login` sees it (the list may leave out its channels
// and drops).
std::string campaign_details_query(const std::string& login, const std::string& id);

// The stream of each of the channels `logins` (up to 100): its kind and its game.
std::string channels_status_query(const std::vector<std::string>& logins);

}  // namespace lumbrake
