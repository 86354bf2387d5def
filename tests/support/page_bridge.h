#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bridge_object.h"

namespace lumbrake::testing {

// A bridge object for page tests: the test decides what each operation answers, and every call the
// page makes is recorded with its arguments, in the order the calls arrive.
class PageBridge : public platform::BridgeObject {
public:
    struct Call {
        std::string name;
        nlohmann::ordered_json arguments;
    };

    // Answers: get_initial_state gives the panel state at load of a fresh program, get_rules the rules
    // of a fresh program, get_images gives two empty pictures, every other operation answers null.
    PageBridge();

    nlohmann::ordered_json call_operation(const std::string& name, const nlohmann::ordered_json& arguments) override;

    // What `name` answers from now on.
    void set_answer(const std::string& name, nlohmann::ordered_json answer);
    // Makes `name` fail with `message` from now on (the page's promise is rejected).
    void set_failure(const std::string& name, const std::string& message);

    // The state get_initial_state answers before the test sets one.
    static nlohmann::ordered_json default_state();
    // The rules get_rules answers before the test sets others: those of a settings file without them.
    static nlohmann::ordered_json default_rules();

    std::vector<Call> calls() const;
    std::vector<Call> calls_named(const std::string& name) const;
    std::size_t count(const std::string& name) const;
    void clear_calls();

    // Waits until `name` has been called at least `times` times; false when `timeout` passes first.
    bool wait_for_calls(const std::string& name, std::size_t times,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable called_;
    std::map<std::string, nlohmann::ordered_json> answers_;
    std::map<std::string, std::string> failures_;
    std::vector<Call> calls_;
};

}  // namespace lumbrake::testing
