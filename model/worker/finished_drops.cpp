#include "model/worker/finished_drops.h"

namespace lumbrake {

namespace {

std::string text_member(const nlohmann::ordered_json& record, const char* key) {
    const auto member = record.find(key);
    return member != record.end() && member->is_string() ? member->get<std::string>() : "";
}

}  // namespace

std::vector<FinishedDrops::Finished> FinishedDrops::finished_in(const nlohmann::ordered_json& records) {
    std::vector<Finished> finished;
    if (!records.is_array()) return finished;
    for (const auto& record : records) {
        if (!record.is_object()) continue;
        const auto pct = record.find("pct");
        if (pct == record.end() || !pct->is_number() || pct->get<double>() < 100) continue;
        const std::string game = text_member(record, "game");
        const std::string name = text_member(record, "name");
        // Records list unclaimed drops only: one at 100 % waits for its claim.
        finished.push_back({game + '\n' + name, name});
    }
    return finished;
}

std::vector<std::string> FinishedDrops::due(double now, const nlohmann::ordered_json& records) {
    const std::vector<Finished> finished = finished_in(records);
    std::vector<std::string> names;
    std::set<std::string> seen_now;
    for (const Finished& drop : finished) {
        if (!seen_now.insert(drop.key).second) continue;
        if (seen_before_.count(drop.key) == 0) continue;
        const auto visited = visited_at_.find(drop.key);
        if (visited != visited_at_.end() && now - visited->second < VISIT_INTERVAL) continue;
        names.push_back(drop.name);
    }
    if (!names.empty()) {
        for (const Finished& drop : finished) {
            if (seen_before_.count(drop.key) != 0) visited_at_[drop.key] = now;
        }
    }
    seen_before_ = std::move(seen_now);
    return names;
}

void FinishedDrops::forget_sightings() { seen_before_.clear(); }

}  // namespace lumbrake
