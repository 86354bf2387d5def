/*
 * Turns campaign data and one status answer into a ranked choice of channels, without keeping
 * state between calls. The chooser takes logins from named_channels, asks Twitch about them, and
 * keeps those that live_on_game finds in the reply. best_channels then ranks what is left by
 * asking counts_on for each campaign.
 */
#include "model/worker/channels/channel_choice.h"

#include <algorithm>
#include <exception>

#include "model/worker/twitch/answer_reading.h"
#include "platform/text.h"

namespace lumbrake {

using answer::Json;

std::vector<std::string> named_channels(const std::vector<const Campaign*>& campaigns,
                                        const std::set<std::string>& kept_out) {
    std::vector<std::string> logins;
    for (const Campaign* campaign : campaigns) {
        for (const std::string& login : campaign->channels) {
            if (kept_out.count(login) != 0) continue;
            // The linear search keeps first-seen order, which matters because the chooser cuts a
            // long list from its end: campaigns naming a, b and then b, c give a, b, c.
            if (std::find(logins.begin(), logins.end(), login) == logins.end()) logins.push_back(login);
        }
    }
    return logins;
}

bool counts_on(const Campaign& campaign, const std::string& login) {
    return campaign.channels.empty() ||
           std::find(campaign.channels.begin(), campaign.channels.end(), login) != campaign.channels.end();
}

std::vector<std::string> best_channels(const std::vector<std::string>& candidates,
                                       const std::vector<const Campaign*>& campaigns) {
    std::vector<std::string> best;
    // Starting below zero lets a candidate that no campaign counts on still qualify, so a
    // non-empty candidate list never gives an empty result, which the random pick relies on.
    long most = -1;
    for (const std::string& login : candidates) {
        const long count = std::count_if(campaigns.begin(), campaigns.end(),
                                         [&](const Campaign* campaign) { return counts_on(*campaign, login); });
        // A higher count discards the earlier leaders, and ties are appended: counts 1, 2, 2 leave
        // the second and third candidates.
        if (count > most) {
            most = count;
            best.clear();
        }
        if (count == most) best.push_back(login);
    }
    return best;
}

std::set<std::string> live_on_game(const Json& reply, const std::string& game) {
    std::set<std::string> live;
    // Read outside the try below, so a malformed answer reaches the caller, while a bad user costs
    // only its own entry.
    const Json& data = answer::expect_map(answer::required_member(reply, "data"), "data");
    const Json& users = answer::expect_list(answer::required_member(data, "users"), "users");
    for (const Json& user : users) {
        try {
            if (user.is_null()) continue;
            const Json* login = answer::tested_member(user, "login");
            const Json* stream = answer::tested_member(user, "stream");
            if (login == nullptr || stream == nullptr) continue;
            const Json* type = answer::find_member(*stream, "type");
            if (type == nullptr || *type != "live") continue;
            const Json* played = answer::tested_member(*stream, "game");
            if (played == nullptr) continue;
            const Json* name = answer::tested_member(*played, "name");
            if (name == nullptr || !same_game(answer::expect_text(*name, "the game's name"), game)) continue;
            live.insert(answer::expect_text(*login, "login"));
        } catch (const std::exception&) {
            // A user that cannot be read is taken as not live.
        }
    }
    return live;
}

}  // namespace lumbrake
