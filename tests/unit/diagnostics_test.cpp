// The bug report: what it says, and that no secret planted in the settings, the sign-in page's
// cookies or the log reaches it.

#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/bridge/api.h"
#include "model/bridge/diagnostics.h"
#include "model/settings/settings_table.h"
#include "platform/text.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_folder.h"

namespace lumbrake {
namespace {

using testing::FakeWebWindow;
using testing::TempFolder;

// Stands in for the machine's own facts. gather() hands back the facts as they are at the moment
// of the call, so a test that keeps the shared pointer can change them after the Api is built and
// still see the change in the next report.
class FixedFacts : public platform::SystemFactsSource {
public:
    platform::SystemFacts gather() override { return facts; }

    // The values go in by position, so the order must match the fields of SystemFacts. The last
    // two differ on purpose: true gives "H.264 decoder: installed" and false gives "AAC decoder:
    // missing", so both wordings are tested.
    platform::SystemFacts facts{"Debian GNU/Linux 12 (bookworm)", "x11", "x11", "Mutter", true, "2.44.1",
                                "GStreamer 1.22.0", true, false};
};

// spade resolves to 0.0.0.0 (blocked), gql to the loopback, usher not at all, the others to a public address.
class PlantedLookup : public platform::HostLookup {
public:
    std::vector<std::string> addresses(const std::string& host) override {
        if (host == "spade.twitch.tv") return {"0.0.0.0"};
        if (host == "gql.twitch.tv") return {"127.0.0.1", "::1"};
        // A failed lookup arrives as an exception. The report must turn it into "not resolved" and
        // still finish, and the blocked-hosts warning must leave this name out.
        if (host == "usher.ttvnw.net") throw std::runtime_error("Temporary failure in name resolution");
        return {"151.101.2.167"};
    }
};

class KeptClipboard : public platform::Clipboard {
public:
    void put_text(const std::string& text) override { kept = text; }
    std::string kept;
};

// One planted text and the place it was planted. The place appears only in the failure message, to
// tell which route leaked.
struct Secret {
    const char* where;
    std::string text;
};

// The fixture and the tests pick entries by index: 0 to 3 are planted by the constructor, 4 to 6
// only by log lines. A new entry therefore belongs at the end, and it must also be planted
// somewhere, or its check passes without testing anything.
const std::vector<Secret> SECRETS = {
    {"webhook address in the settings", "https://discord.com/api/webhooks/123456789/AbCdEfGhIjKlMnOp"},
    {"sign-in token in the cookies", "k8s9token0abcdefghij1234567890"},
    {"device id in the cookies", "devid7777777777777"},
    {"an unknown setting's value", "personal-value-0000"},
    {"a token after auth-token= in a log line", "loggedtoken42424242"},
    {"a token after OAuth in a log line", "oauthsecret98989898"},
    {"an ntfy-style webhook in a log line", "https://ntfy.example.org/webhook-topic-5555"},
};

class Diagnostics : public ::testing::Test {
protected:
    Diagnostics() {
        std::filesystem::create_directories(folder / "data");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the Api is built on the folder. The secrets are pasted into the JSON
        // unescaped, which works only while they hold no quotes or backslashes.
        std::ofstream(settings::file_in(folder / "data"))
            << R"({"target_games": "Hearthstone", "webhook_url": ")" << SECRETS[0].text
            << R"(", "my_own_key": ")" << SECRETS[3].text << R"("})";
        ApiContext context;
        context.folders = {folder / "data", folder / "temp", folder / "res", folder / "web", folder / "autostart"};
        context.autostart = {folder / "autostart", "/opt/lumbrake/lumbrake"};
        context.worker.endpoints = {"http://127.0.0.1:9/gql", "http://127.0.0.1:9"};
        context.worker.clock = std::make_shared<testing::FakeClock>();
        // Runs each task at once on the caller's thread and ignores the delay, so timed work is
        // done when the call returns. A task that starts another timer nests inside this call.
        context.worker.start_timer = [](double, std::function<void()> task) { task(); };
        context.system_facts = facts;
        context.host_lookup = std::make_shared<PlantedLookup>();
        context.clipboard = clipboard;
        api = std::make_unique<Api>(context);
        auto worker_window = std::make_shared<FakeWebWindow>();
        // Answers every script with the same cookie text, whatever it asks.
        worker_window->set_script_responder([](const std::string&) {
            return nlohmann::json("language=en; auth-token=" + SECRETS[1].text + "; unique_id=" + SECRETS[2].text);
        });
        api->browser_thread().set_worker_window(worker_window);
    }

    // Members are destroyed in reverse order, so the Api declared last goes first, while its
    // folder still exists.
    TempFolder folder;
    std::shared_ptr<FixedFacts> facts = std::make_shared<FixedFacts>();
    std::shared_ptr<KeptClipboard> clipboard = std::make_shared<KeptClipboard>();
    std::unique_ptr<Api> api;
};

// Plants the secrets in log lines of different shapes, then searches the copied report for each
// one in full.
TEST_F(Diagnostics, TheReportOnTheClipboardHoldsNoSecret) {
    api->add_log("cookie text was language=en; auth-token=" + SECRETS[1].text);
    // No marker such as auth-token= stands before the device id here, so nothing in the line
    // itself gives it away; only its value, as found in the cookies, can.
    api->add_log("device " + SECRETS[2].text + " seen");
    api->add_log("header auth-token=" + SECRETS[4].text);
    api->add_log("Authorization: OAuth " + SECRETS[5].text);
    api->add_log("sent to " + SECRETS[6].text + " and " + SECRETS[0].text);
    api->copy_diagnostics();

    const std::string& report = clipboard->kept;
    // An empty report would pass every search below, so the test stops here if nothing was copied.
    ASSERT_FALSE(report.empty());
    for (const auto& secret : SECRETS) {
        EXPECT_EQ(report.find(secret.text), std::string::npos) << secret.where << " is in the report:\n" << report;
    }
    EXPECT_NE(api->get_logs().back().find("已將診斷資訊複製到剪貼簿"), std::string::npos);
}

TEST_F(Diagnostics, TheReportHasEverySection) {
    for (int i = 1; i <= 250; ++i) api->add_log("line " + std::to_string(i));
    const std::string report = api->diagnostics();
    // The setting rows show three treatments: a known plain value is printed, the webhook is only
    // said to be set, and an unknown key is named without its value.
    for (const std::string expected :
         {"Version: ", "Distribution: Debian GNU/Linux 12 (bookworm)", "Session type: x11", "Window manager: Mutter",
          "Tray host: present", "WebKitGTK: 2.44.1", "GStreamer: GStreamer 1.22.0", "H.264 decoder: installed",
          "AAC decoder: missing", "  www.twitch.tv: 151.101.2.167\n", "  usher.ttvnw.net: not resolved\n",
          "  spade.twitch.tv: 0.0.0.0  <- BLOCKED", "  gql.twitch.tv: 127.0.0.1, ::1  <- BLOCKED",
          "  target_games: \"Hearthstone\"\n", "  webhook_url: set\n", "  my_own_key: (not shown)\n",
          "Log (the last 200 lines):\n", "] line 51\n", "] line 250\n"}) {
        EXPECT_NE(report.find(expected), std::string::npos) << "missing: " << expected << "\n" << report;
    }
    EXPECT_EQ(report.find("] line 50\n"), std::string::npos) << "only the last 200 lines";
}

// What the machine says of itself need not be UTF-8 (a release file or a window manager's name in
// Latin-1); the report is UTF-8 text all the same.
TEST_F(Diagnostics, WhatTheMachineSaysOfItselfIsUtf8InTheReport) {
    facts->facts.distribution = "Distribuci\xF3n 12";
    facts->facts.window_manager = "M\xFCtter";
    const std::string report = api->diagnostics();
    EXPECT_TRUE(platform::is_valid_utf8(report));
    // Each byte that is not valid UTF-8 becomes U+FFFD, the bytes EF BF BD, and the text around it
    // stays: F3 between "Distribuci" and "n" is replaced alone.
    EXPECT_NE(report.find("Distribution: Distribuci\xEF\xBF\xBDn 12\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Window manager: M\xEF\xBF\xBDtter\n"), std::string::npos) << report;
}

TEST_F(Diagnostics, BlockedNamesAreSaidInOneLogLine) {
    api->warn_of_blocked_hosts();
    const auto logs = api->get_logs();
    // The count covers the whole log, so building the Api must log nothing of its own in this
    // setup.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("gql.twitch.tv、spade.twitch.tv"), std::string::npos) << logs[0];
    EXPECT_EQ(logs[0].find("usher"), std::string::npos) << logs[0];
}

// Lookups that do not end in time are "not resolved", and the report does not wait for them.
TEST(HostChecks, ALookupThatDoesNotEndInTimeIsNotResolved) {
    class Hanging : public platform::HostLookup {
    public:
        // Answers with a loopback address, so a result that did come from this lookup would not be
        // empty and the check below would fail.
        std::vector<std::string> addresses(const std::string&) override { return {"127.0.0.1"}; }
    };
    std::vector<std::function<void()>> never_run;
    // The job starter only stores the job, so the lookup cannot finish within the 0.05 limit and
    // check_hosts has to give up on it.
    const auto checks = check_hosts({"spade.twitch.tv"}, std::make_shared<Hanging>(),
                                    [&](std::function<void()> job) { never_run.push_back(std::move(job)); }, 0.05);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_TRUE(checks[0].addresses.empty());
    // The job runs after check_hosts has returned, so whatever it writes to must outlive that
    // call. front() also needs the job to have been handed to the starter.
    never_run.front()();  // ending late harms nothing
}

}  // namespace
}  // namespace lumbrake
