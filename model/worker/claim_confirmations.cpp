/*
 * Finds drops that have newly become claimed by comparing each reading of the records with the
 * previous one, kept in listed_. A click marks the finished drops of that reading, and the next
 * call to confirmed reports those that have vanished, along with listed drops whose key is in the
 * claimed set. told_ keeps a key from being reported twice.
 */
#include "model/worker/claim_confirmations.h"

namespace lumbrake {

std::string ClaimConfirmations::key_of(const std::string& id, const std::string& game, const std::string& name) {
    // An id holds no line break, so the two kinds of key never meet.
    return id.empty() ? game + '\n' + name : "id\n" + id;
}

std::optional<std::string> ClaimConfirmations::key_of_record(const nlohmann::ordered_json& record) {
    if (!record.is_object()) return std::nullopt;
    const auto id = record.find("id");
    const auto game = record.find("game");
    const auto name = record.find("name");
    // Even a record with an id needs both texts; confirmed reads the name unchecked because of
    // this.
    if (game == record.end() || !game->is_string() || name == record.end() || !name->is_string()) return std::nullopt;
    const std::string known_id = id != record.end() && id->is_string() ? id->get<std::string>() : "";
    return key_of(known_id, game->get<std::string>(), name->get<std::string>());
}

void ClaimConfirmations::clicked() {
    for (auto& [key, drop] : listed_) {
        if (drop.finished) drop.clicked = true;
    }
}

std::vector<ClaimConfirmations::Claim> ClaimConfirmations::confirmed(const nlohmann::ordered_json& records,
                                                       const std::set<std::string>& claimed) {
    std::map<std::string, Listed> listed;
    if (records.is_array()) {
        for (const auto& record : records) {
            const std::optional<std::string> key_found = key_of_record(record);
            if (!key_found) continue;
            const std::string& key = *key_found;
            const auto name = record.find("name");
            const auto pct = record.find("pct");
            const auto image = record.find("image");
            Listed drop{name->get<std::string>(),
                        image != record.end() && image->is_string() ? image->get<std::string>() : std::string(),
                        pct != record.end() && pct->is_number() && pct->get<double>() >= 100, false};
            // The mark carries over only while the drop stays at 100 or more.
            if (const auto before = listed_.find(key); before != listed_.end() && drop.finished) {
                drop.clicked = before->second.clicked;
            }
            listed.emplace(key, drop);
        }
    }
    std::vector<Claim> claims;
    // Walks the previous reading, so the first call reports nothing.
    for (const auto& [key, drop] : listed_) {
        const bool seen_claimed = claimed.count(key) != 0;
        const bool gone_after_click = listed.count(key) == 0 && drop.finished && drop.clicked;
        // The insert comes last so that a key counts as told only when its claim is reported.
        if ((seen_claimed || gone_after_click) && told_.insert(key).second) claims.push_back({drop.name, drop.image});
    }
    listed_ = std::move(listed);
    return claims;
}

}  // namespace lumbrake
