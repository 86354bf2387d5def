#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumbrake {

// `text` without the white space at both ends (Unicode white space, such as U+3000, included).
std::string_view strip_white_space(std::string_view text);

// The form in which two names of a game are compared: white space trimmed at both ends and every run
// of it inside read as one space (no-break and ideographic spaces included), Unicode case-folded and
// in compatibility normal form. A user who types "hearthstone" means Twitch's "Hearthstone".
std::string game_key(std::string_view name);
// Whether two names (the user's or Twitch's) name the same game.
bool same_game(std::string_view a, std::string_view b);

// The target games of the setting's comma-separated text: every piece stripped of white space at both
// ends, empty pieces dropped, the rest in the user's order with repeats kept, as typed.
class TargetGames {
public:
    TargetGames() = default;
    explicit TargetGames(std::string_view text);

    const std::vector<std::string>& names() const { return names_; }
    bool empty() const { return names_.empty(); }
    // Whether `game` (a name of Twitch's, or the user's) is one of the targets.
    bool contains(std::string_view game) const;
    // The targets that are among `games`, in the user's order, as typed.
    std::vector<std::string> among(const std::vector<std::string>& games) const;

private:
    std::vector<std::string> names_;
};

// The name by which Twitch calls the game the user named `name`: the first of `twitch_names` that is
// the same game, else `name` itself.
std::string twitch_name_of(const std::string& name, const std::vector<std::string>& twitch_names);

}  // namespace lumbrake
