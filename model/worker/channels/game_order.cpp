/*
 * Reads the order setting and picks the index of the next game by it, falling back to the position
 * after the current one.
 */
#include "model/worker/channels/game_order.h"

#include <limits>
#include <optional>

namespace lumbrake {

GameOrder game_order_of(const std::string& setting) {
    if (setting == "list") return GameOrder::list;
    if (setting == "ending") return GameOrder::ending;
    return GameOrder::rotate;
}

std::size_t next_game_index(GameOrder order, const std::vector<std::string>& games, int current_idx,
                            const std::map<std::string, double>& ends, const std::set<std::string>& resting) {
    const auto count = static_cast<int>(games.size());
    // The inner modulo brings a negative or outdated index into range: with 3 games, -1 becomes 2,
    // whose successor wraps to 0. An empty list would divide by zero.
    const auto after_current = static_cast<std::size_t>((current_idx % count + count) % count + 1) % games.size();
    if (order == GameOrder::rotate) return after_current;
    std::optional<std::size_t> chosen;
    double chosen_end = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < games.size(); ++i) {
        if (resting.count(games[i]) != 0) continue;
        if (order == GameOrder::list) return i;
        const auto end = ends.find(games[i]);
        const double ends_at = end == ends.end() ? std::numeric_limits<double>::infinity() : end->second;
        // Without the test for no choice yet, games with no known end, at infinity, could never be
        // taken. Ties keep the earlier game.
        if (!chosen || ends_at < chosen_end) {
            chosen = i;
            chosen_end = ends_at;
        }
    }
    return chosen ? *chosen : after_current;
}

}  // namespace lumbrake
