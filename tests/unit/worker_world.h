#pragma once

// A worker in its main loop on virtual time, with a Twitch whose answers a test sets per kind of query,
// and what such tests share.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/unit/worker_rig.h"

namespace lumbrake::testing {

using nlohmann::json;

const std::string HEARTHSTONE = "Hearthstone";
inline const std::string CONFIRMED = "✅ 已確認登入！進入自動掛機狀態 (內建綠色引擎運行中)。";
inline const std::string NOT_SIGNED_IN = "⚠️ 未登入！已展示背景瀏覽器，請在其中登入 Twitch！";
inline const std::string SIGNED_IN_NOW = "✅ 登入成功！自動隱藏背景瀏覽器並進入掛機狀態...";
inline const std::string SIGN_IN_LOST = "⚠️ Twitch 登入已失效，請重新登入！";
inline const std::string SWITCH_ON = "document.getElementById('browser_switch').checked = true;";

inline std::string not_live(const std::string& channel) { return "⚠️ 頻道 " + channel + " 目前沒有在直播，立即切換頻道..."; }
inline std::string changed_game(const std::string& channel, const std::string& played) {
    return "⚠️ 頻道 " + channel + " 已改播 [" + played + "]，不再是 [" + HEARTHSTONE + "]，立即切換頻道...";
}
inline std::string stalled(const std::string& channel) {
    return "⚠️ [" + HEARTHSTONE + "] 的掉寶進度已 10 分鐘沒有增加，重新載入頻道 " + channel + "...";
}
inline const std::string STILL_STALLED = "⚠️ 重新載入後 [" + HEARTHSTONE + "] 的掉寶進度仍未增加，切換頻道...";
inline std::string retry_after(int seconds) {
    return "💡 (系統) 暫時沒有可用的頻道，" + std::to_string(seconds) + " 秒後再試。";
}

// An inventory with one active Hearthstone campaign whose one drop has `minutes` of `required`.
inline std::string inventory_with(double minutes, int required = 120) {
    return json{{"data",
                 {{"currentUser",
                   {{"inventory",
                     {{"dropCampaignsInProgress",
                       json::array({{{"status", "ACTIVE"},
                                     {"game", {{"name", HEARTHSTONE}}},
                                     {"timeBasedDrops",
                                      json::array({{{"requiredMinutesWatched", required},
                                                    {"name", "Card Pack"},
                                                    {"self", {{"currentMinutesWatched", minutes},
                                                              {"isClaimed", false}}}}})}}})}}}}}}}}
        .dump();
}

inline std::string streams_of(const std::vector<std::string>& logins) {
    json edges = json::array();
    for (const auto& login : logins) {
        edges.push_back({{"node", {{"type", "live"}, {"title", "drops on"}, {"broadcaster", {{"login", login}}}}}});
    }
    return json{{"data", {{"game", {{"streams", {{"edges", edges}}}}}}}}.dump();
}

inline std::string live_on(const std::string& game) {
    return json{{"data", {{"user", {{"id", "1"}, {"stream", {{"id", "9"}, {"type", "live"}, {"game", {{"name", game}}}}}}}}}}
        .dump();
}

// A line of the log and the virtual time of the pass that wrote it, relative to the start.
struct TimedLine {
    std::string text;
    double at;
};

// The worker on virtual time with a Twitch whose answers the test sets per kind of query. The loop
// runs on the test's thread, and so do the answers and the hook after each sleep.
class World {
public:
    World() : http(std::static_pointer_cast<ScriptedHttp>(rig.http)), start(rig.clock->now()) {
        rig.attach_window();
        rig.api->set_ui_window(panel);
        http->set_handler([this](const std::string& query, std::size_t) { return answer(query); });
    }

    std::string answer(const std::string& query) {
        const std::string kind = ScriptedHttp::kind_of(query);
        if (kind == "campaigns" && campaigns) return campaigns(elapsed());
        const auto& reply = kind == "inventory" ? inventory : kind == "streams" ? streams : status;
        return reply(elapsed());
    }

    double elapsed() const { return rig.clock->now() - start; }

    // Every log line so far, as the panel's page was given them (the host keeps only the newest 1,000).
    std::vector<std::string> log_texts() const {
        std::vector<std::string> texts;
        const std::string call = "appendLog(";
        for (const auto& script : panel->scripts()) {
            if (script.rfind(call, 0) != 0) continue;
            const std::string line = json::parse(script.substr(call.size(), script.size() - call.size() - 2));
            texts.push_back(line.substr(line.find("] ") + 2));
        }
        return texts;
    }

    // Runs the worker until `done` holds after a sleep (or `limit` sleeps have passed). Every line is
    // noted with the start time of the pass that wrote it.
    void run(const std::function<bool()>& done, std::size_t limit = 3000) {
        std::size_t count = 0;
        std::size_t seen = 0;
        rig.clock->set_after_sleep([&](double seconds) {
            const auto texts = log_texts();
            for (; seen < texts.size(); ++seen) lines.push_back({texts[seen], elapsed() - seconds});
            if (after_sleep) after_sleep(seconds);
            if (done() || ++count >= limit) rig.worker().stop();
        });
        rig.worker().start_worker_loop();
        rig.clock->set_after_sleep(nullptr);
    }

    // When each line beginning with `prefix` was written.
    std::vector<double> times_of_line(const std::string& prefix) const {
        std::vector<double> times;
        for (const auto& line : lines)
            if (line.text.rfind(prefix, 0) == 0) times.push_back(line.at);
        return times;
    }
    std::vector<std::string> texts_starting(const std::string& prefix) const {
        std::vector<std::string> texts;
        for (const auto& line : lines)
            if (line.text.rfind(prefix, 0) == 0) texts.push_back(line.text);
        return texts;
    }
    std::vector<double> relative(std::vector<double> times) const {
        for (auto& t : times) t -= start;
        return times;
    }
    std::vector<double> sent(const std::string& kind) const { return relative(http->times_of(kind)); }
    long loads_of(const std::string& path) const {
        const auto urls = rig.window->loads();
        return std::count(urls.begin(), urls.end(), "http://127.0.0.1:9" + path);
    }

    WorkerRig rig;
    std::shared_ptr<FakeWebWindow> panel = std::make_shared<FakeWebWindow>();
    std::shared_ptr<ScriptedHttp> http;
    const double start;
    std::vector<TimedLine> lines;
    std::function<void(double)> after_sleep;
    std::function<std::string(double)> inventory = [](double) { return inventory_with(30); };
    // "alpha" is chosen first; "beta" when "alpha" was left (a channel left is kept out for a while).
    std::function<std::string(double)> streams = [](double) { return streams_of({"alpha", "beta"}); };
    std::function<std::string(double)> status = [](double) { return live_on(HEARTHSTONE); };
    // The campaigns list; none: answered as the other queries (a list it cannot read).
    std::function<std::string(double)> campaigns;
};

// The page's video on virtual time: after each load of a channel's page it plays for as long as
// `plays_for(channel, nth load of that channel)` says, then stops. Each load is a page load of its own.
inline void play_pages(World& w, std::function<double(const std::string& channel, int nth)> plays_for) {
    struct Load {
        std::string channel;
        int nth;
        double at;
    };
    auto loads = std::make_shared<std::vector<Load>>();
    w.rig.window->set_call_hook([&w, loads](const std::string& call) {
        const std::string site = "http://127.0.0.1:9/";
        const auto at = call.find(site);
        if (call.rfind("load_url", 0) != 0 || at == std::string::npos) return;
        const std::string channel = call.substr(at + site.size(), call.size() - at - site.size() - 1);
        const int nth = 1 + static_cast<int>(std::count_if(loads->begin(), loads->end(),
                                                           [&](const Load& l) { return l.channel == channel; }));
        loads->push_back({channel, nth, w.rig.clock->now()});
    });
    w.rig.other_scripts = [&w, loads, plays_for](const std::string& script) -> std::optional<json> {
        if (script.find("lumbrake.pageWatch") == std::string::npos || loads->empty()) return std::nullopt;
        const Load& load = loads->back();
        const double since = w.rig.clock->now() - load.at;
        const double played = std::min(since, plays_for(load.channel, load.nth));
        return json{{"load", load.channel + "-" + std::to_string(load.nth)},
                    {"identity", {{"client-integrity", "token"}}},
                    {"requests", 1},
                    {"stoppedSeconds", since - played},
                    {"advancedSeconds", played},
                    {"path", "/" + load.channel}}
            .dump();
    };
}

inline std::string offline() { return R"({"data": {"user": {"id": "1", "stream": null}}})"; }

}  // namespace lumbrake::testing
