#pragma once

#include <set>
#include <string>
#include <string_view>

namespace lumbrake {

// One of the user's lists of names never wanted (channels never watched, drops never wanted), from the
// setting's comma-separated text. Names are compared as game names are (see game_key): "Rude_TV " is
// the channel rude_tv, "ＳＥＣＯＮＤ　Skin" the reward "Second Skin". Empty pieces name nothing.
class SkipList {
public:
    SkipList() = default;
    explicit SkipList(std::string_view text);

    bool empty() const { return keys_.empty(); }
    // Whether `name` (Twitch's, or the user's) is in the list.
    bool contains(std::string_view name) const;
    // The list as compared: two texts naming the same names give the same key.
    std::string key() const;

private:
    std::set<std::string> keys_;
};

}  // namespace lumbrake
