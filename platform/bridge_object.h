#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumbrake::platform {

// Raised by a bridge object for a call it refuses: unknown operation or wrong arguments.
// Any other exception from an operation rejects the page's promise as well.
class BridgeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The host object whose operations a page calls by name, with positional plain-value arguments.
// Calls arrive on worker threads of the toolkit, never on the event-loop thread.
class BridgeObject {
public:
    virtual ~BridgeObject() = default;

    // `arguments` is a JSON array. Returns the operation's result (null for none); members keep their order.
    virtual nlohmann::ordered_json call_operation(const std::string& name,
                                                  const nlohmann::ordered_json& arguments) = 0;

    // True for an operation whose calls must run one at a time, in the order the page made them,
    // together with every other such operation (commands that change settings or windows). Calls of
    // other operations run at once, beside everything else.
    virtual bool runs_in_order(const std::string& name) const {
        (void)name;
        return false;
    }
};

}  // namespace lumbrake::platform
