#pragma once

#include <cstddef>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/webhook/notice.h"

namespace lumbrake {

// Which campaigns are new to the user, across runs: the ids of the campaigns seen are kept in a file
// beside the settings, so that a start of the program announces only campaigns that came meanwhile,
// never the whole list again. With no file yet (the first run), or one that cannot be read, the first
// good, complete campaigns list is taken as known and nothing is announced from it; cards that hold
// no such list (the inventory's campaigns alone, a refused or partial list, an empty one) take nothing
// until then: nothing is recorded, nothing announced.
class NewCampaigns {
public:
    // The ids kept: the newest by last sight, so that a campaign still listed is never let go and
    // announced again. Campaigns last weeks, not years.
    static constexpr std::size_t kept_limit = 1000;
    static inline const std::string file_name = "announced_campaigns.json";

    explicit NewCampaigns(std::filesystem::path file) : file_(std::move(file)) {}

    // The notices of the campaigns of target games in `cards` (the campaigns tab's list) seen for the
    // first time; every campaign of the list is known from now on, as seen last. `complete_list` says
    // whether the cards include a campaigns list that Twitch answered completely (see
    // WorkerHost::update_campaigns). The file (mode 0600, oldest first) is written only when an id
    // is new: between writes its order may lag the order of sight. When it cannot be written,
    // `failure` says why, once until a write works again (it is tried again with the next new id).
    std::vector<Notice> first_seen(const nlohmann::ordered_json& cards, bool complete_list,
                                   std::optional<std::string>& failure);

private:
    // Reads the file once; without one that can be read, the baseline is still to come.
    void read_kept();
    // Notes `id` as seen last; true when it was not known.
    bool seen(const std::string& id);

    std::filesystem::path file_;
    std::mutex mutex_;
    bool read_ = false;
    bool baseline_due_ = false;  // no list has been taken as known yet
    bool failing_ = false;       // the last write failed
    // The known ids by last sight, oldest first, and where each is in that list.
    std::list<std::string> known_;
    std::unordered_map<std::string, std::list<std::string>::iterator> where_;
};

// The notice of a new campaign card: campaign, game, end (local time) and rewards, with the first
// reward's picture.
Notice new_campaign_notice(const nlohmann::ordered_json& card);

}  // namespace lumbrake
