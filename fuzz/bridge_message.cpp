// The panel page's messages to the bridge: each line of the input is one message "<id>:<JSON>", read
// as the bridge reads it and, when it names a call, run through the operation table. No call may open
// anything but an http(s) address or the notice document (see CheckedDesktop), and the panel's state
// stays writable.
#include <string>
#include <string_view>

#include "fuzz/api_home.h"
#include "fuzz/fuzz_support.h"
#include "model/bridge/api_bridge.h"
#include "platform/bridge_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumbrake;
    using namespace lumbrake::fuzz;
    begin_input();
    const std::string text = text_of(data, size);
    ApiHome home;
    ApiBridge bridge(*home.api);

    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto message = platform::read_bridge_message(line);
        if (!message || !message->refusal.empty()) continue;
        (void)bridge.runs_in_order(message->operation);
        try {
            // The reply goes to the page as JSON text.
            (void)bridge.call_operation(message->operation, message->arguments)
                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        } catch (const std::exception&) {
            // Refused or failed: the page's promise is rejected with the message.
        }
    }

    expect(!home.api->get_initial_state().dump().empty(), "no panel state");
    return 0;
}
