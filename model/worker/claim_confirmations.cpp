#include "model/worker/claim_confirmations.h"

namespace lumbrake {

std::string ClaimConfirmations::key_of(const std::string& game, const std::string& name) {
    return game + '\n' + name;
}

void ClaimConfirmations::clicked() {
    for (auto& [key, drop] : listed_) {
        if (drop.finished) drop.clicked = true;
    }
}

std::vector<std::string> ClaimConfirmations::confirmed(const nlohmann::ordered_json& records,
                                                       const std::set<std::string>& claimed) {
    std::map<std::string, Listed> listed;
    if (records.is_array()) {
        for (const auto& record : records) {
            if (!record.is_object()) continue;
            const auto game = record.find("game");
            const auto name = record.find("name");
            const auto pct = record.find("pct");
            if (game == record.end() || !game->is_string() || name == record.end() || !name->is_string()) continue;
            const std::string key = key_of(game->get<std::string>(), name->get<std::string>());
            Listed drop{name->get<std::string>(), pct != record.end() && pct->is_number() && pct->get<double>() >= 100,
                        false};
            if (const auto before = listed_.find(key); before != listed_.end() && drop.finished) {
                drop.clicked = before->second.clicked;
            }
            listed.emplace(key, drop);
        }
    }
    std::vector<std::string> names;
    for (const auto& [key, drop] : listed_) {
        const bool seen_claimed = claimed.count(key) != 0;
        const bool gone_after_click = listed.count(key) == 0 && drop.finished && drop.clicked;
        if ((seen_claimed || gone_after_click) && told_.insert(key).second) names.push_back(drop.name);
    }
    listed_ = std::move(listed);
    return names;
}

}  // namespace lumbrake
