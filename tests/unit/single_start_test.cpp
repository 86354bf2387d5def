// The start's hand-over to an instance that already runs in the session, with a stand-in instance.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/shell/single_start.h"

namespace lumbrake {
namespace {

using platform::InstanceClaim;
using platform::InstanceRequest;

// Answers the claim as told (or fails), and records what it was asked.
class StandInInstance : public platform::SessionInstance {
public:
    explicit StandInInstance(std::optional<InstanceClaim> answer) : answer_(answer) {}
    InstanceClaim claim(InstanceRequest request) override {
        // Recorded before the throw below, so a claim that fails still counts as one request.
        requests.push_back(request);
        if (!answer_) throw std::runtime_error("cannot register on the session bus: refused");
        return *answer_;
    }
    // Both handlers are dropped, so this instance never calls back: the cases cover the claim and
    // what hand_over_start makes of it, nothing later.
    void set_handlers(std::function<void()>, std::function<void()>) override {}
    std::vector<InstanceRequest> requests;

private:
    std::optional<InstanceClaim> answer_;
};

TEST(SingleStart, EachStartAsksItsRequestAndEndsOnlyWhenNothingIsLeftToDo) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::optional<InstanceClaim> claim;  // none: the claim fails
        InstanceRequest request;
        // The expected return value: true when the claim was handed over, and for --quit whatever
        // the claim says. The remaining cases go on starting, even when the claim is unchecked or
        // throws.
        bool ends;
        const char* said;  // the start of the line on standard output, or "" for none
    };
    // Stands first in every argument list, as in argv, with the options after it.
    const std::string program = "/opt/lumbrake/lumbrake";
    const Case cases[] = {
        {"menu start, first", {program}, InstanceClaim::first, InstanceRequest::present, false, ""},
        {"menu start, another runs", {program}, InstanceClaim::handed_over, InstanceRequest::present, true, ""},
        {"login start, another runs", {program, "--startup"}, InstanceClaim::handed_over, InstanceRequest::nothing,
         true, ""},
        {"login start, first", {program, "--startup"}, InstanceClaim::first, InstanceRequest::nothing, false, ""},
        {"quit, another runs", {program, "--quit"}, InstanceClaim::handed_over, InstanceRequest::quit, true, ""},
        {"quit, none runs", {program, "--quit"}, InstanceClaim::first, InstanceRequest::quit, true, ""},
        {"quit wins over --startup", {program, "--startup", "--quit"}, InstanceClaim::handed_over,
         InstanceRequest::quit, true, ""},
        {"no session bus", {program}, InstanceClaim::unchecked, InstanceRequest::present, false,
         "single instance: no session bus"},
        {"no session bus, quit", {program, "--quit"}, InstanceClaim::unchecked, InstanceRequest::quit, true, ""},
        {"a claim that fails", {program}, std::nullopt, InstanceRequest::present, false,
         "single instance: cannot register"},
        {"not an exact argument", {program, "--quit=1", "-startup"}, InstanceClaim::handed_over,
         InstanceRequest::present, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new instance for each case, so its requests hold this case's claim alone.
        StandInInstance instance(c.claim);
        ::testing::internal::CaptureStdout();
        // The claim's exception has to be handled inside this call, because nothing here catches
        // it. The capture ends before the first expectation, so a failure message is neither
        // swallowed nor mistaken for the start's own output.
        const bool ends = hand_over_start(instance, c.arguments);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(ends, c.ends);
        // Comparing the whole vector checks the kind of request and that it was made exactly once.
        EXPECT_EQ(instance.requests, std::vector<InstanceRequest>{c.request}) << "one claim";
        if (std::string(c.said).empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_TRUE(out.starts_with(c.said)) << out;
            // The first newline must be the last character. Empty output would pass here, as both
            // sides become npos, so it is the prefix check above that catches it.
            EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
        }
    }
}

}  // namespace
}  // namespace lumbrake
