/*
 * Answers operations by name with prepared JSON and keeps a list of the calls, so that a test can
 * check what was asked. call_operation() stores the call, wakes waiters, then throws the set
 * failure or returns the set answer. One mutex guards the calls, answers and failures, so tests
 * may change replies while another thread is calling.
 */
#include "tests/support/page_bridge.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace lumbrake::testing {

PageBridge::PageBridge() {
    answers_["get_initial_state"] = default_state();
    answers_["get_images"] = {{"logo", ""}, {"copyright", ""}};
    answers_["get_rules"] = default_rules();
}

// Each inner pair starts with a string, so the JSON library builds an object; the explicit array()
// calls give empty lists rather than null.
nlohmann::ordered_json PageBridge::default_state() {
    return {{"channel", "準備中..."},
            {"game_tag", ""},
            {"drops", nlohmann::ordered_json::array()},
            {"logs", nlohmann::ordered_json::array()},
            {"target_games", "Hearthstone, Don't Starve Together"},
            {"browser_visible", false},
            {"startup", false},
            {"paused", false}};
}

nlohmann::ordered_json PageBridge::default_rules() {
    return {{"earn_hours", ""},    {"paused", false},    {"skip_channels", ""},
            {"skip_drops", ""},    {"when_idle", "rest"}, {"idle_channels", ""}};
}

nlohmann::ordered_json PageBridge::call_operation(const std::string& name, const nlohmann::ordered_json& arguments) {
    std::unique_lock lock(mutex_);
    // Stored before the outcome is chosen, so failed and unknown operations count as calls too.
    calls_.push_back({name, arguments});
    called_.notify_all();
    // A failure wins over an answer for the same name; a name with neither gets null.
    if (auto failure = failures_.find(name); failure != failures_.end()) {
        throw std::runtime_error(failure->second);
    }
    if (auto answer = answers_.find(name); answer != answers_.end()) {
        return answer->second;
    }
    return nullptr;
}

void PageBridge::set_answer(const std::string& name, nlohmann::ordered_json answer) {
    std::lock_guard lock(mutex_);
    // Needed for the new answer to be seen, as a failure left in place would still be thrown.
    failures_.erase(name);
    answers_[name] = std::move(answer);
}

void PageBridge::set_failure(const std::string& name, const std::string& message) {
    std::lock_guard lock(mutex_);
    failures_[name] = message;
}

std::vector<PageBridge::Call> PageBridge::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<PageBridge::Call> PageBridge::calls_named(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> named;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(named),
                 [&](const Call& call) { return call.name == name; });
    return named;
}

std::size_t PageBridge::count(const std::string& name) const {
    return calls_named(name).size();
}

void PageBridge::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

bool PageBridge::wait_for_calls(const std::string& name, std::size_t times,
                                std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return called_.wait_for(lock, timeout, [&] {
        // Counted here because count() would lock mutex_ again while this thread holds it. Calls
        // made before the wait count as well, unless cleared.
        return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(),
                                                      [&](const Call& call) { return call.name == name; })) >= times;
    });
}

}  // namespace lumbrake::testing
