#pragma once

#include <string>
#include <vector>

namespace lumbrake {

// The signed-in user's drop campaigns in progress, with each time-based drop's progress, and the
// rewards the user was given (`gameEventDrops`: each reward once, with when it was last given).
extern const std::string INVENTORY_QUERY;
// Where the campaigns in progress hang in the inventory's answer.
extern const std::vector<std::string> INVENTORY_PATH;

// `text` as a GraphQL string value, quotes included: a quotation mark or backslash gets a backslash
// in front, a control character becomes a \u escape, everything else stays as it is.
std::string graphql_string_value(const std::string& text);

// Up to 100 streams of the game named `game`, with what the channel choice reads of each.
std::string streams_query(const std::string& game);

// The current stream of the channel `login`: its kind and its game (the stream is null when offline).
std::string stream_status_query(const std::string& login);

}  // namespace lumbrake
