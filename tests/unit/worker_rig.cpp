/*
 * Stands in for the network and the worker's web page in tests, so that a test decides each answer
 * and can look afterwards at what was asked. Posts are recorded with both clock readings and then
 * answered by the handler; the query lists are derived from that record. Page scripts are answered
 * from state that the setters change, under a mutex because they may be called from different
 * threads.
 */
#include "tests/unit/worker_rig.h"

namespace lumbrake::testing {

std::string ScriptedHttp::post(const platform::HttpRequest& request) {
    // Parsed before anything is recorded: a body without a string "query" throws and leaves no
    // entry.
    const auto query = nlohmann::json::parse(request.body).at("query").get<std::string>();
    Handler handler;
    std::size_t index = 0;
    {
        std::lock_guard lock(mutex_);
        index = sent_.size();
        sent_.push_back({query, clock_->now(), clock_->monotonic()});
        // Copied so that it runs after the lock is released; a handler may then call sent() or
        // set_handler() without deadlock.
        handler = handler_;
    }
    return handler ? handler(query, index) : R"({"data": {}})";
}

void ScriptedHttp::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<ScriptedHttp::Sent> ScriptedHttp::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<double> ScriptedHttp::times_of(const std::string& kind) const {
    std::vector<double> times;
    for (const auto& s : sent())
        if (kind_of(s.query) == kind) times.push_back(s.at);
    return times;
}

std::vector<std::string> ScriptedHttp::kinds() const {
    std::vector<std::string> result;
    for (const auto& s : sent()) result.push_back(kind_of(s.query));
    return result;
}

std::string ScriptedHttp::kind_of(const std::string& query) {
    // Must come before the "dropCampaigns" test, which this longer name would also match.
    if (query.find("dropCampaignsInProgress") != std::string::npos) return "inventory";
    if (query.find("dropCampaign(id:") != std::string::npos) return "details";
    if (query.find("users(logins:") != std::string::npos) return "users";
    if (query.find("dropCampaigns") != std::string::npos) return "campaigns";
    if (query.find("streams") != std::string::npos) return "streams";
    if (query.find("user(login:") != std::string::npos) return "status";
    return "other";
}

std::shared_ptr<FakeWebWindow> WorkerRig::attach_window() {
    window = std::make_shared<FakeWebWindow>();
    window->set_script_responder([this](const std::string& script) -> std::optional<nlohmann::json> {
        std::lock_guard lock(mutex_);
        if (script == cookie_script()) {
            // After fail_next_cookie_reads(2), two reads throw and the third returns the cookies.
            if (cookie_failures_ > 0) {
                --cookie_failures_;
                throw platform::WindowError("the page is loading");
            }
            return cookies_;
        }
        if (script == AUTO_CLAIM_SCRIPT) {
            if (claim_fails_) throw platform::WindowError("the page is gone");
            return claim_result_;
        }
        if (other_scripts) return other_scripts(script);
        return std::nullopt;
    });
    // Handed over last, so the worker gets a window that already answers scripts.
    worker().set_worker_window(window);
    return window;
}

void WorkerRig::set_cookies(std::optional<nlohmann::json> cookies) {
    std::lock_guard lock(mutex_);
    cookies_ = std::move(cookies);
}

void WorkerRig::fail_next_cookie_reads(int count) {
    std::lock_guard lock(mutex_);
    cookie_failures_ = count;
}

// Unlike the cookie failures, `fails` lasts until the next call and overrides `result`.
void WorkerRig::set_claim_result(std::optional<nlohmann::json> result, bool fails) {
    std::lock_guard lock(mutex_);
    claim_result_ = std::move(result);
    claim_fails_ = fails;
}

std::vector<std::string> WorkerRig::log_texts() const {
    std::vector<std::string> texts;
    for (const std::string& line : api->get_logs()) {
        // Cuts at the first "] " only: "[1] a] b" gives "a] b".
        const auto end = line.find("] ");
        texts.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return texts;
}

}  // namespace lumbrake::testing
