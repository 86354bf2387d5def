/*
 * Keeps for each login when its pause ends and how often it was set aside in a row.
 */
#include "model/worker/channels/set_aside_channels.h"

#include <algorithm>

namespace lumbrake {

double SetAsideChannels::set_aside(const std::string& login, double now) {
    Aside& aside = channels_[login];
    // The count is read before it grows: the first pause is 120, the fourth and later ones 1800.
    aside.until = now + PAUSES[std::min(aside.times, PAUSES.size() - 1)];
    ++aside.times;
    return aside.until;
}

void SetAsideChannels::played(const std::string& login) { channels_.erase(login); }

std::optional<double> SetAsideChannels::until(const std::string& login, double now) const {
    const auto found = channels_.find(login);
    // An expired entry stays in the map, because its count sets the next pause.
    if (found == channels_.end() || found->second.until <= now) return std::nullopt;
    return found->second.until;
}

std::set<std::string> SetAsideChannels::at(double now) const {
    std::set<std::string> logins;
    for (const auto& [login, aside] : channels_) {
        if (aside.until > now) logins.insert(login);
    }
    return logins;
}

}  // namespace lumbrake
