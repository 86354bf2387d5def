#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumbrake {

// `text` without the white space at both ends (Unicode white space, such as U+3000, included).
std::string_view strip_white_space(std::string_view text);

// The target games of a comma-separated target text: every piece stripped of white space at both
// ends, empty pieces dropped, the rest in order with repeats kept.
std::vector<std::string> split_target_games(std::string_view text);

}  // namespace lumbrake
