#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/webhook/notice.h"

namespace lumbrake {

// Which campaigns are new to the user, across runs: the ids of every campaign seen are kept in a file
// beside the settings, so that a start of the program announces only campaigns that came meanwhile,
// never the whole list again. With no file yet (the first run), the first list is taken as known and
// nothing is announced from it.
class NewCampaigns {
public:
    static constexpr std::size_t kept_limit = 1000;  // the newest ids kept; campaigns last weeks, not years
    static inline const std::string file_name = "announced_campaigns.json";

    explicit NewCampaigns(std::filesystem::path file) : file_(std::move(file)) {}

    // The notices of the campaigns of target games in `cards` (the campaigns tab's list) seen for the
    // first time; every campaign of the list is known from now on. When the file cannot be written,
    // `failure` says why, once until a write works again (it is tried again with the next list).
    std::vector<Notice> first_seen(const nlohmann::ordered_json& cards, std::optional<std::string>& failure);

private:
    std::filesystem::path file_;
    std::mutex mutex_;
    bool read_ = false;
    bool failing_ = false;  // the last write failed
    std::vector<std::string> known_;  // oldest first
};

// The notice of a new campaign card: campaign, game, end (local time) and rewards, with the first
// reward's picture.
Notice new_campaign_notice(const nlohmann::ordered_json& card);

}  // namespace lumbrake
