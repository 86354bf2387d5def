#pragma once

#include <map>
#include <memory>
#include <string>

#include "tests/unit/worker_rig.h"

namespace lumbrake::fuzz {

// The worker as the program puts it together, with a fake worker window, a fake panel and a scripted
// Twitch on virtual time, for the targets that feed it GraphQL answers. Each kind of query (see
// testing::ScriptedHttp::kind_of) gets a good answer from `good_answers`, except `fuzzed_kind`, which
// the fuzz input answers until answer_well() is called. A target for another reader of answers sets
// the good answer of its kind (when it has none here), runs the worker's step that reads it, then
// calls expect_consistent() and expect_recovers().
class AnswerWorld {
public:
    // One active Hearthstone campaign with one drop ("Card Pack", 30 of 120 minutes); one live drops
    // channel "alpha"; "alpha" live on Hearthstone.
    static const std::string GOOD_INVENTORY;
    static const std::string GOOD_STREAMS;
    static const std::string GOOD_STATUS;

    AnswerWorld(std::string fuzzed_kind, std::string input);

    BrowserThread& worker() { return rig.worker(); }

    // Queries of `kind` are answered with the input too.
    void also_fuzzed(const std::string& kind) { also_fuzzed_ = kind; }
    // From now on every query gets its good answer.
    void answer_well() { fuzzed_ = false; }
    // The input answers only before this much virtual time has passed since the world began.
    double fuzzed_until = 1e18;

    // Runs the worker's main loop until `seconds` of virtual time have passed since the world began.
    // The loop signs in at once, checks the drops 5 s after the start and then every 65 to 75 s, and
    // asks the watched channel's status after each check.
    void run_loop_until(double seconds);
    double elapsed() const;

    // Fails unless the worker is running and what it shows holds together: the cards are drop records,
    // the active games are names, a watched channel has a name.
    void expect_consistent();
    // Answers well from now on and fails unless a drop check then shows the good campaign's card and a
    // rotation goes to the good channel: whatever came before, the worker goes on working.
    void expect_recovers();

    std::map<std::string, std::string> good_answers = {
        {"inventory", GOOD_INVENTORY}, {"streams", GOOD_STREAMS}, {"status", GOOD_STATUS}};
    testing::WorkerRig rig;
    std::shared_ptr<testing::ScriptedHttp> http;
    std::shared_ptr<testing::FakeWebWindow> panel = std::make_shared<testing::FakeWebWindow>();

private:
    std::string answer(const std::string& query);

    const std::string fuzzed_kind_;
    std::string also_fuzzed_;
    const std::string input_;
    bool fuzzed_ = true;
    const double start_;
};

}  // namespace lumbrake::fuzz
