// Notices beyond the desktop, the whole program against the claims stand-in: a webhook of this machine
// that takes Discord's form receives the test notice and the confirmed claim as Discord's JSON, and an
// address the panel refuses is neither saved nor shown, nor written in the log.
#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/log_lines.h"
#include "tests/e2e/program_run.h"
#include "tests/e2e/twitch_standin.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

using namespace lines;

// The Discord-form notices the webhook received, by their embed's description.
std::vector<nlohmann::json> received(const LoopbackServer& hook) {
    std::vector<nlohmann::json> notices;
    for (const auto& request : hook.requests()) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_discarded()) notices.push_back(body);
    }
    return notices;
}

std::vector<nlohmann::json>::const_iterator claim_in(const std::vector<nlohmann::json>& notices) {
    return std::find_if(notices.begin(), notices.end(), [](const nlohmann::json& body) {
        return body.value("embeds", nlohmann::json::array()).size() == 1 &&
               body["embeds"][0].value("description", "") == "🎟️ 已領取：Hero Portrait";
    });
}

TEST(Webhook, TheClaimReachesADiscordWebhookAndABadAddressIsRefused) {
    LoopbackServer hook;
    hook.set_request_handler([](const ReceivedRequest&) { return Reply(204, ""); });
    const std::string address = hook.base_url() + "/api/webhooks/77/e2e-secret-token";
    TwitchStandin standin("claims");
    ProgramRun::Options options;
    options.data_json = nlohmann::ordered_json{{"開機啟動", false},
                                               {"target_games", "Hearthstone, Don't Starve Together"},
                                               {"webhook_url", address}}
                            .dump();
    ProgramRun program(standin, options);
    auto& p = program;
    const std::string shown = hook.base_url() + "/…";
    p.run(
        [&] {
            // The panel shows the saved address masked; one typed in that would go over the network
            // in clear is refused with a line that does not repeat it.
            ASSERT_TRUE(p.wait_in_panel("document.getElementById('webhook_input').value === '" + shown + "'", 20s))
                << p.in_panel("document.getElementById('webhook_input').value").value_or("(no answer)").dump();
            p.in_panel("document.getElementById('webhook_input').value = 'http://hooks.example.org/lumbrake';"
                       "document.getElementById('webhook_save').click(); true");
            ASSERT_TRUE(p.wait_for_log("⚠️ 已拒絕 webhook 位址", 10s)) << joined(p.log_texts());
            EXPECT_TRUE(p.wait_in_panel("document.getElementById('webhook_input').value === '" + shown + "'", 5s));
            EXPECT_EQ(nlohmann::json::parse(read_file(p.data_file()))["webhook_url"], address);
            // The test button sends one notice to the saved address and logs the answer's status.
            p.in_panel("document.getElementById('webhook_test').click(); true");
            EXPECT_TRUE(p.wait_for_log("✅ webhook 測試通知已送出，回應狀態：204", 15s)) << joined(p.log_texts());

            const auto confirmed = p.sign_in_on_site(standin.site_root(), 30s);
            ASSERT_TRUE(confirmed) << joined(p.log_texts());
            ASSERT_TRUE(p.wait_for_log("🎟️ 已領取：Hero Portrait", 150s, *confirmed)) << joined(p.log_texts());
            // Sent off the worker's thread, a second or so later.
            const auto deadline = std::chrono::steady_clock::now() + 15s;
            std::vector<nlohmann::json> notices = received(hook);
            while (claim_in(notices) == notices.end() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(100ms);
                notices = received(hook);
            }
            const auto claim = claim_in(notices);
            ASSERT_NE(claim, notices.end()) << hook.request_count() << " notices received";
            EXPECT_EQ((*claim)["content"], "🎟️ 已領取 Twitch 掉寶");
            EXPECT_EQ((*claim)["embeds"][0]["title"], "🎟️ 已領取 Twitch 掉寶");
            EXPECT_EQ((*claim)["embeds"][0]["thumbnail"]["url"], standin.site_root() + "/img/hero-portrait.svg");
            for (const auto& request : hook.requests()) {
                EXPECT_EQ(request.method, "POST");
                EXPECT_EQ(request.path, "/api/webhooks/77/e2e-secret-token");
                EXPECT_EQ(request.header("Content-Type"), "application/json");
            }
            for (const auto& line : p.log_texts()) {
                EXPECT_EQ(line.find("e2e-secret-token"), std::string::npos) << line;
                EXPECT_EQ(line.find("hooks.example.org"), std::string::npos) << line;
            }
        },
        300s);
}

}  // namespace
}  // namespace lumbrake::testing
