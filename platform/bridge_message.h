#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumbrake::platform {

// One call from a page's bridge client, read from its message text "<id>:<JSON of {op, args}>".
struct BridgeMessage {
    long long id = 0;           // the call's number in its page load
    std::string operation;      // the operation named
    nlohmann::ordered_json arguments = nlohmann::ordered_json::array();  // a JSON array
    // Why the call cannot be made (the operation and arguments are then empty); empty for a call that can.
    std::string refusal;
};

// Reads a page's message. No value when the text does not begin with a call number (there is no
// promise to settle then); a message whose JSON cannot be read (or nests too deeply), names no
// operation or whose arguments are not a list comes back with its refusal.
std::optional<BridgeMessage> read_bridge_message(std::string_view text);

}  // namespace lumbrake::platform
