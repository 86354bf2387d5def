#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumbrake {

// Finished drops that wait for their claim. Fed with the drop records of each complete drop check;
// says when the drops inventory should be visited to claim them there: a drop listed at 100 % by two
// checks in a row, at most once per drop every ten minutes.
class FinishedDrops {
public:
    static constexpr double VISIT_INTERVAL = 600;

    // One complete drop check at `now`. Returns the names of the drops that the visit is for (empty
    // when none is due); the visit is noted at `now` for each of them.
    std::vector<std::string> due(double now, const nlohmann::ordered_json& records);

    // Forgets the drops seen so far (the visits made stay noted).
    void forget_sightings();

private:
    struct Finished {
        std::string key;   // the game and the drop's name: one drop of one game
        std::string name;  // how the log names it
    };
    static std::vector<Finished> finished_in(const nlohmann::ordered_json& records);

    std::set<std::string> seen_before_;
    std::map<std::string, double> visited_at_;
};

}  // namespace lumbrake
