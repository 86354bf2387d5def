#include "platform/bridge_message.h"

#include <charconv>
#include <exception>
#include <system_error>

#include "platform/bounded_json.h"

namespace lumbrake::platform {

namespace {

// The call number in front of a message "<id>:<JSON>"; none when the message does not begin so.
std::optional<long long> call_id(std::string_view text, std::string_view& rest) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 15) return std::nullopt;
    long long id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + colon, id);
    if (error != std::errc() || end != text.data() + colon) return std::nullopt;
    rest = text.substr(colon + 1);
    return id;
}

}  // namespace

std::optional<BridgeMessage> read_bridge_message(std::string_view text) {
    std::string_view json_text;
    const auto id = call_id(text, json_text);
    if (!id) return std::nullopt;
    BridgeMessage call;
    call.id = *id;
    nlohmann::ordered_json message;
    try {
        message = parse_bounded_json<nlohmann::ordered_json>(json_text);
    } catch (const std::exception& error) {
        // A text the page could send but the host cannot read (a lone surrogate, nesting far too deep).
        call.refusal = std::string("the call cannot be read: ") + error.what();
        return call;
    }
    if (!message.is_object() || !message.contains("op") || !message["op"].is_string()) {
        call.refusal = "the call names no operation";
        return call;
    }
    if (message.contains("args") && !message["args"].is_array()) {
        call.refusal = "the arguments are not a list";
        return call;
    }
    call.operation = message["op"].get<std::string>();
    if (message.contains("args")) call.arguments = std::move(message["args"]);
    return call;
}

}  // namespace lumbrake::platform
