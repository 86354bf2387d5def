// The control panel in the real engine: the page is loaded from the embedded text, its bridge is a
// test object whose answers each test chooses, and every check reads the page's DOM.

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "model/bridge/page/html_content.h"
#include "model/language/page_texts.h"
#include "tests/support/engine_harness.h"
#include "tests/support/loopback_server.h"
#include "tests/support/page_bridge.h"
#include "tests/support/x11_window_watch.h"

namespace lumbrake {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::EngineHarness;
using testing::PageBridge;

const std::string HEARTHSTONE = "Hearthstone";
const std::string DONT_STARVE = "Don't Starve Together";
const std::string STARDEW = "Stardew Valley";
const std::string TERRARIA = "Terraria";
const std::string NO_DROPS = "✨ 目前沒有進行中的掉寶";

const std::string RED_SQUARE =
    "data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48'>"
    "<rect width='48' height='48' fill='%23c0392b'/></svg>";

// A value written as a script literal (ASCII only, so any text survives the trip).
std::string js(const json& value) {
    return value.dump(-1, ' ', true);
}

json drop(const std::string& game, const std::string& name, int pct, int cur, int req, const std::string& image) {
    return {{"game", game}, {"name", name}, {"pct", pct}, {"cur", cur}, {"req", req}, {"image", image}};
}

// Readers of the page's views, as script expressions.
const std::string READ_CHANNEL = R"((function () {
  var box = document.getElementById('current_channel_container');
  var highlights = box.querySelectorAll('.channel-highlight');
  var tag = box.querySelector('.game-tag-label');
  var note = box.querySelector('.channel-note');
  var result = {
    highlights: highlights.length,
    channel: highlights.length ? highlights[0].textContent : null,
    status_text: highlights.length ? highlights[0].classList.contains('status-text') : null,
    tag: tag ? tag.textContent : null
  };
  if (note) result.note = note.textContent;
  if (note && highlights.length) {
    result.note_below = note.getBoundingClientRect().top >= highlights[0].getBoundingClientRect().bottom;
  }
  if (tag && highlights.length) {
    result.gap_below_tag = Math.round(highlights[0].getBoundingClientRect().top - tag.getBoundingClientRect().bottom);
  }
  return result;
})())";

const std::string READ_DROPS = R"(Array.from(document.getElementById('drops_list').children).map(function (card) {
  if (card.classList.contains('empty-state')) return {empty: card.textContent};
  var image = card.querySelector('img.drop-img');
  var ends = card.querySelector('.drop-info > .drop-progress-text').children;
  return {
    card: card.className,
    image: image ? image.getAttribute('src') : null,
    title: card.querySelector('.drop-info > .drop-title').textContent,
    left: ends[0].textContent,
    right: ends[ends.length - 1].textContent,
    fill: card.querySelector('.progress-bar-bg > .progress-bar-fg').style.width
  };
}))";

const std::string READ_CHIPS = R"(Array.from(document.querySelectorAll('#games_checkboxes > label')).map(function (chip) {
  var box = chip.querySelector('input[type="checkbox"]');
  return {
    name: chip.textContent,
    selected: chip.classList.contains('checkbox-label') && chip.classList.contains('selected'),
    ticked: box.checked,
    value: box.value,
    box_hidden: getComputedStyle(box).display === 'none'
  };
}))";

const std::string READ_LOGS =
    "Array.from(document.getElementById('sys_logs').children).map(function (line) { return line.textContent; })";

const std::string READ_SWITCHES =
    "[document.getElementById('browser_switch').checked, document.getElementById('startup_switch').checked]";

json chip(const std::string& name, bool selected) {
    return {{"name", name}, {"selected", selected}, {"ticked", selected}, {"value", name}, {"box_hidden", true}};
}

// Asks the window manager, on the loop thread, to iconify every window with this title.
void iconify_windows_titled(const std::string& title) {
    struct Request {
        std::string title;
        std::promise<void> done;
    } request{title, {}};
    auto done = request.done.get_future();
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* asked = static_cast<Request*>(data);
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item != nullptr; item = item->next) {
                const gchar* shown_title = gtk_window_get_title(GTK_WINDOW(item->data));
                if (shown_title != nullptr && asked->title == shown_title) gtk_window_iconify(GTK_WINDOW(item->data));
            }
            g_list_free(windows);
            asked->done.set_value();
            return G_SOURCE_REMOVE;
        },
        &request);
    done.wait();
}

json empty_drops_view(const std::string& text = NO_DROPS) {
    return json::array({{{"empty", text}}});
}

class PanelPage : public ::testing::Test {
protected:
    void open_page(json state = PageBridge::default_state()) {
        bridge.set_answer("get_initial_state", std::move(state));
        platform::WindowOptions options;
        options.title = "Lumbrake";
        options.html = page::html_content;
        options.bridge = &bridge;
        options.width = 1000;
        options.height = 700;
        window = harness.create_window(options);
    }

    // Runs `body` with the loop running, once the page has applied its first state.
    void with_page(const std::function<void()>& body) {
        harness.run([&] {
            ASSERT_TRUE(wait("document.querySelectorAll('#games_checkboxes > label').length > 0"))
                << "the page never applied its initial state";
            body();
        });
    }

    // The value of a script expression, carried as JSON text.
    json query(const std::string& expression) {
        auto value = window->run_script("JSON.stringify(" + expression + ")");
        if (!value || !value->is_string()) return nullptr;
        return json::parse(value->get<std::string>());
    }

    void run(const std::string& statement) { window->run_script(statement + ";\nnull"); }

    bool wait(const std::string& condition, std::chrono::milliseconds timeout = 30000ms) {
        return EngineHarness::wait_until(*window, condition, timeout);
    }

    // Runs one poll and waits until the page has handled its answer.
    void poll_once() {
        static int polls = 0;
        ++polls;
        run("pollState().then(function () { window.pollsHandled = " + std::to_string(polls) + "; })");
        ASSERT_TRUE(wait("window.pollsHandled === " + std::to_string(polls)));
    }

    // Everything the poll may or may not touch.
    json snapshot() {
        return {{"channel", query(READ_CHANNEL)},
                {"drops", query(READ_DROPS)},
                {"switches", query(READ_SWITCHES)},
                {"chips", query(READ_CHIPS)},
                {"logs", query(READ_LOGS)}};
    }

    PageBridge bridge;  // outlives the windows
    EngineHarness harness;
    std::shared_ptr<platform::WebWindow> window;
};

TEST_F(PanelPage, DocumentDeclaresTitleLanguageCharsetAndPolicy) {
    open_page();
    with_page([&] {
        EXPECT_EQ(query("document.title"), "Lumbrake");
        EXPECT_EQ(query("document.documentElement.lang"), "zh-Hant-TW");
        EXPECT_EQ(query("document.characterSet"), "UTF-8");
        // The policy forbids evaluating text as code and loading anything but pictures.
        EXPECT_EQ(query("(function () { try { eval('1'); return 'ran'; } catch (e) { return 'refused'; } })()"),
                  "refused");
    });
}

TEST_F(PanelPage, InitialStateFillsEveryViewAndPicturesShowWhenDelivered) {
    json state = PageBridge::default_state();
    state["channel"] = "chan_one";
    state["game_tag"] = HEARTHSTONE;
    state["drops"] = json::array({drop(HEARTHSTONE, "Card Back", 25, 15, 60, RED_SQUARE),
                                  drop(STARDEW, "Hat", 100, 30, 30, "")});
    state["logs"] = json::array({"[10:00:01] first", "[10:00:02] second", "[10:00:03] third"});
    state["target_games"] = "Hearthstone, Stardew Valley";
    state["browser_visible"] = true;
    state["startup"] = false;
    bridge.set_answer("get_images", {{"logo", RED_SQUARE}, {"copyright", ""}});
    open_page(state);
    with_page([&] {
        EXPECT_EQ(query(READ_CHIPS), json::array({chip(HEARTHSTONE, true), chip(DONT_STARVE, false),
                                                 chip(STARDEW, true)}));
        EXPECT_EQ(query(READ_SWITCHES), json::array({true, false}));
        json channel = query(READ_CHANNEL);
        EXPECT_EQ(channel["channel"], "chan_one");
        EXPECT_EQ(channel["tag"], HEARTHSTONE);
        json drops = query(READ_DROPS);
        ASSERT_EQ(drops.size(), 2u);
        EXPECT_EQ(drops[0]["title"], "[Hearthstone] Card Back");
        EXPECT_EQ(drops[1]["title"], "[Stardew Valley] Hat");
        EXPECT_EQ(query(READ_LOGS), state["logs"]);

        ASSERT_TRUE(wait("(function () { var logo = document.getElementById('main_logo');"
                         " return !logo.hidden && logo.complete && logo.naturalWidth > 0; })()"));
        EXPECT_EQ(query("document.getElementById('main_logo').getAttribute('src')"), RED_SQUARE);
        EXPECT_EQ(query("document.getElementById('icon_copyright').hidden"), true);
        EXPECT_EQ(bridge.count("get_images"), 1u);
        EXPECT_EQ(bridge.count("get_initial_state"), 1u);
    });
}

TEST_F(PanelPage, FailedFirstCallsLeaveTheLoadStateAndTheTimerFillsItLater) {
    open_page();
    bridge.set_failure("get_images", "no pictures");
    bridge.set_failure("get_initial_state", "not ready");
    harness.run([&] {
        ASSERT_TRUE(bridge.wait_for_calls("get_initial_state", 1));
        ASSERT_TRUE(bridge.wait_for_calls("get_images", 1));
        std::this_thread::sleep_for(500ms);  // let the rejections reach the page

        EXPECT_EQ(query(READ_CHANNEL)["channel"], "準備中...");
        EXPECT_EQ(query(READ_DROPS), empty_drops_view("讀取中..."));
        EXPECT_EQ(query(READ_CHIPS), json::array());
        EXPECT_EQ(query(READ_SWITCHES), json::array({false, false}));
        EXPECT_EQ(query(READ_LOGS), json::array());
        EXPECT_EQ(query("[document.getElementById('main_logo').hidden, document.getElementById('icon_copyright').hidden]"),
                  json::array({true, true}));
        EXPECT_EQ(query("[document.getElementById('sec-status').classList.contains('active'),"
                        " document.getElementById('btn-status').classList.contains('active'),"
                        " getComputedStyle(document.getElementById('sec-logs')).display]"),
                  json::array({true, true, "none"}));

        // The one test that waits for the page's own 10-second timer.
        json later = PageBridge::default_state();
        later["channel"] = "after_tick";
        later["drops"] = json::array({drop(TERRARIA, "Pickaxe", 10, 6, 60, "")});
        later["logs"] = json::array({"[10:00:00] not shown by a poll"});
        later["browser_visible"] = true;
        const auto asked = std::chrono::steady_clock::now();
        bridge.set_answer("get_initial_state", later);
        ASSERT_TRUE(bridge.wait_for_calls("get_initial_state", 2, 15000ms));
        EXPECT_GE(std::chrono::steady_clock::now() - asked, 8s);
        ASSERT_TRUE(wait("document.getElementById('drops_list').querySelectorAll('.drop-item').length === 1"));
        EXPECT_EQ(query(READ_CHANNEL)["channel"], "after_tick");
        EXPECT_EQ(query(READ_CHIPS), json::array());
        EXPECT_EQ(query(READ_SWITCHES), json::array({false, false}));
        EXPECT_EQ(query(READ_LOGS), json::array());
    }, 60s);
}

TEST_F(PanelPage, ReadyEventRunsTheStartOnlyOnce) {
    open_page();
    with_page([&] {
        run("window.dispatchEvent(new Event('lumbrakeready'))");
        run("openCopyright()");  // a later call that shows the page has moved on
        ASSERT_TRUE(bridge.wait_for_calls("open_copyright", 1));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(bridge.count("get_initial_state"), 1u);
        EXPECT_EQ(bridge.count("get_images"), 1u);
        EXPECT_EQ(query("document.querySelectorAll('#games_checkboxes > label').length"), 2);
    });
}

TEST_F(PanelPage, GameChipsFromTheSetting) {
    struct ChipCase {
        const char* label;
        json setting;  // text, or null for a missing setting
        json chips;
    };
    const ChipCase cases[] = {
        {"default setting", "Hearthstone, Don't Starve Together",
         json::array({chip(HEARTHSTONE, true), chip(DONT_STARVE, true)})},
        {"empty setting", "", json::array({chip(HEARTHSTONE, false), chip(DONT_STARVE, false)})},
        {"missing setting", nullptr, json::array({chip(HEARTHSTONE, false), chip(DONT_STARVE, false)})},
        {"one other game", "Stardew Valley",
         json::array({chip(HEARTHSTONE, false), chip(DONT_STARVE, false), chip(STARDEW, true)})},
        {"repeats, empty pieces and spaces", " Stardew Valley ,, Hearthstone,Stardew Valley , ,  Terraria ",
         json::array({chip(HEARTHSTONE, true), chip(DONT_STARVE, false), chip(STARDEW, true),
                      chip(TERRARIA, true)})},
        {"other game first, defaults still lead", "Stardew Valley, Hearthstone",
         json::array({chip(HEARTHSTONE, true), chip(DONT_STARVE, false), chip(STARDEW, true)})},
        {"letter case counts", "hearthstone",
         json::array({chip(HEARTHSTONE, false), chip(DONT_STARVE, false), chip("hearthstone", true)})},
        {"markup in a name stays text", "<b>Bold</b> & Co",
         json::array({chip(HEARTHSTONE, false), chip(DONT_STARVE, false), chip("<b>Bold</b> & Co", true)})},
    };
    open_page();
    with_page([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            run("renderGamesCheckboxes(" + js(c.setting) + ")");
            EXPECT_EQ(query(READ_CHIPS), c.chips);
        }
        EXPECT_EQ(bridge.count("save_games"), 0u) << "building chips sends nothing";
    });
}

TEST_F(PanelPage, ChangingChipsSendsTheTickedNamesInChipOrder) {
    struct ClickCase {
        const char* label;
        std::string setting;
        std::vector<std::string> clicks;  // chip names, clicked one after another
        std::vector<std::string> sent;    // the save_games text after each click
        json chips_after;
    };
    const ClickCase cases[] = {
        {"other game first, then a change of Don't Starve Together", "Stardew Valley, Hearthstone", {DONT_STARVE},
         {"Hearthstone, Don't Starve Together, Stardew Valley"},
         json::array({chip(HEARTHSTONE, true), chip(DONT_STARVE, true), chip(STARDEW, true)})},
        {"unticking every chip", "Hearthstone, Don't Starve Together", {HEARTHSTONE, DONT_STARVE},
         {"Don't Starve Together", ""}, json::array({chip(HEARTHSTONE, false), chip(DONT_STARVE, false)})},
        {"ticking a default chip", "", {HEARTHSTONE}, {"Hearthstone"},
         json::array({chip(HEARTHSTONE, true), chip(DONT_STARVE, false)})},
    };
    open_page();
    with_page([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            run("renderGamesCheckboxes(" + js(c.setting) + ")");
            bridge.clear_calls();
            for (std::size_t i = 0; i < c.clicks.size(); ++i) {
                run("Array.from(document.querySelectorAll('#games_checkboxes > label')).filter(function (chip) {"
                    " return chip.textContent === " + js(c.clicks[i]) + "; })[0].click()");
                ASSERT_TRUE(bridge.wait_for_calls("save_games", i + 1));
            }
            std::vector<std::string> sent;
            for (const auto& call : bridge.calls_named("save_games")) sent.push_back(call.arguments.dump());
            std::vector<std::string> expected;
            for (const auto& text : c.sent) expected.push_back(json::array({text}).dump());
            EXPECT_EQ(sent, expected);
            EXPECT_EQ(query(READ_CHIPS), c.chips_after);
        }
    });
}

TEST_F(PanelPage, UpdateDropsRebuildsTheCards) {
    struct DropsCase {
        const char* label;
        json items;
        json view;
    };
    const DropsCase cases[] = {
        {"empty array", json::array(), empty_drops_view()},
        {"one text", json::array({"目前沒有資料"}), empty_drops_view()},
        {"missing", nullptr, empty_drops_view()},
        {"card without image", json::array({drop(HEARTHSTONE, "Card Back", 40, 24, 60, "")}),
         json::array({{{"card", "drop-item"}, {"image", nullptr}, {"title", "[Hearthstone] Card Back"},
                       {"left", "進度: 40%"}, {"right", "24 / 60 分鐘"}, {"fill", "40%"}}})},
        {"cards in order, full bar", json::array({drop(STARDEW, "Hat", 100, 30, 30, RED_SQUARE),
                                                  drop(TERRARIA, "Pickaxe", 0, 0, 120, RED_SQUARE)}),
         json::array({{{"card", "drop-item"}, {"image", RED_SQUARE}, {"title", "[Stardew Valley] Hat"},
                       {"left", "進度: 100%"}, {"right", "30 / 30 分鐘"}, {"fill", "100%"}},
                      {{"card", "drop-item"}, {"image", RED_SQUARE}, {"title", "[Terraria] Pickaxe"},
                       {"left", "進度: 0%"}, {"right", "0 / 120 分鐘"}, {"fill", "0%"}}})},
    };
    open_page();
    with_page([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            run("updateDrops(" + js(c.items) + ")");
            EXPECT_EQ(query(READ_DROPS), c.view);
        }
        // The last case is on the page: its first bar is drawn full, its two texts at the line's ends.
        EXPECT_EQ(query(R"((function () {
              var card = document.querySelector('#drops_list .drop-item');
              var track = card.querySelector('.progress-bar-bg').getBoundingClientRect();
              var fill = card.querySelector('.progress-bar-fg').getBoundingClientRect();
              var line = card.querySelector('.drop-progress-text');
              var box = line.getBoundingClientRect();
              var ends = line.children;
              return [Math.abs(track.width - fill.width) < 1 && fill.width > 0,
                      Math.abs(ends[0].getBoundingClientRect().left - box.left) < 1,
                      Math.abs(ends[ends.length - 1].getBoundingClientRect().right - box.right) < 1];
            })())"),
                  json::array({true, true, true}));
    });
}

TEST_F(PanelPage, EachUnfinishedCardShowsWhenItsDropWillBeDone) {
    struct FinishCase {
        const char* label;
        json item;
        json finish;  // the card's finish text, null when it has none
    };
    const FinishCase cases[] = {
        {"35 minutes left", drop(HEARTHSTONE, "Card Back", 41, 25, 60, ""), "預計 14:35 完成"},
        {"one minute left", drop(HEARTHSTONE, "Card Back", 98, 59, 60, ""), "預計 14:01 完成"},
        {"nothing watched yet", drop(TERRARIA, "Pickaxe", 0, 0, 120, ""), "預計 16:00 完成"},
        {"done tomorrow: the date as well", drop(TERRARIA, "Pickaxe", 0, 0, 600, ""), "預計 1/6 00:00 完成"},
        {"finished", drop(STARDEW, "Hat", 100, 30, 30, ""), nullptr},
        {"more than required", drop(STARDEW, "Hat", 100, 45, 30, ""), nullptr},
        {"minutes that are not numbers", json{{"game", STARDEW}, {"name", "Hat"}, {"pct", 10}, {"cur", "x"}, {"req", 30}},
         nullptr},
    };
    open_page();
    with_page([&] {
        // The page's clock stands at 14:00 local time.
        run("Date.now = function () { return new Date(2026, 0, 5, 14, 0, 0).getTime(); }");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            run("updateDrops(" + js(json::array({c.item})) + ")");
            EXPECT_EQ(query(R"((function () {
                  var finish = document.querySelector('#drops_list .drop-item .drop-progress-text > .drop-finish');
                  return finish ? finish.textContent : null;
                })())"),
                      c.finish);
        }
        // The finish text sits between the card's two texts, which keep their places and words.
        run("updateDrops(" + js(json::array({drop(HEARTHSTONE, "Card Back", 41, 25, 60, "")})) + ")");
        EXPECT_EQ(query(READ_DROPS),
                  json::array({{{"card", "drop-item"}, {"image", nullptr}, {"title", "[Hearthstone] Card Back"},
                                {"left", "進度: 41%"}, {"right", "25 / 60 分鐘"}, {"fill", "41%"}}}));
        EXPECT_EQ(query(R"(Array.from(document.querySelector('#drops_list .drop-progress-text').children)
                             .map(function (part) { return part.className; }))"),
                  json::array({"", "drop-finish", ""}));
    });
}

TEST_F(PanelPage, CardsSayWhatKeepsTheirDropBackInPlaceOfTheFinishTime) {
    const std::string link = "https://www.example.test/connect/blizzard";
    auto with = [](json item, const json& extra) {
        item.update(extra);
        return item;
    };
    const json unfinished = drop(HEARTHSTONE, "Card Back", 41, 25, 60, "");
    const json finished = drop(STARDEW, "Hat", 100, 30, 30, "");
    struct OutlookCase {
        const char* label;
        json item;
        json text;     // the text in the finish time's place, null when there is none
        bool blocked;  // drawn as a warning
        json button;   // the link's button text, null when there is none
    };
    const OutlookCase cases[] = {
        {"not connected", with(unfinished, {{"connected", false}, {"link", link}}), "⚠️ 需先連結遊戲帳號", true,
         "前往連結帳號"},
        {"not connected, finished", with(finished, {{"connected", false}, {"link", link}}), "⚠️ 需先連結遊戲帳號",
         true, "前往連結帳號"},
        {"not connected, no link", with(unfinished, {{"connected", false}}), "⚠️ 需先連結遊戲帳號", true, nullptr},
        {"not connected and out of time: the connection first",
         with(unfinished, {{"connected", false}, {"can_finish", false}}), "⚠️ 需先連結遊戲帳號", true, nullptr},
        {"cannot finish in time", with(unfinished, {{"can_finish", false}}), "⚠️ 活動結束前無法完成", true, nullptr},
        {"cannot finish in time and not watched", with(unfinished, {{"can_finish", false}, {"watched", false}}),
         "⚠️ 活動結束前無法完成", true, nullptr},
        {"another game is watched", with(unfinished, {{"watched", false}}), "尚需 35 分鐘", false, nullptr},
        {"another game is watched, finished", with(finished, {{"watched", false}}), nullptr, false, nullptr},
        {"watched", with(unfinished, {{"watched", true}, {"can_finish", true}, {"connected", true}}),
         "預計 14:35 完成", false, nullptr},
        {"a link without the need for one is not offered", with(unfinished, {{"link", link}}), "預計 14:35 完成",
         false, nullptr},
    };
    open_page();
    with_page([&] {
        run("Date.now = function () { return new Date(2026, 0, 5, 14, 0, 0).getTime(); }");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            run("updateDrops(" + js(json::array({c.item})) + ")");
            EXPECT_EQ(query(R"((function () {
                  var card = document.querySelector('#drops_list .drop-item');
                  var finish = card.querySelector('.drop-progress-text > .drop-finish');
                  var button = card.querySelector('button.drop-link');
                  return [finish ? finish.textContent : null, !!finish && finish.classList.contains('drop-blocked'),
                          button ? button.textContent : null];
                })())"),
                      json::array({c.text, c.blocked, c.button}));
            // The card's own texts keep their places and words.
            const json read = query(READ_DROPS).at(0);
            EXPECT_EQ(read.at("left"), "進度: " + std::to_string(c.item.at("pct").get<int>()) + "%");
            EXPECT_EQ(read.at("right"), std::to_string(c.item.at("cur").get<int>()) + " / " +
                                            std::to_string(c.item.at("req").get<int>()) + " 分鐘");
        }

        // The link is opened through the host, which opens web addresses in the user's browser.
        run("updateDrops(" + js(json::array({with(unfinished, {{"connected", false}, {"link", link}})})) + ")");
        run("document.querySelector('#drops_list button.drop-link').click()");
        ASSERT_TRUE(bridge.wait_for_calls("open_url", 1));
        EXPECT_EQ(json(bridge.calls_named("open_url").at(0).arguments), json::array({link}));
        // The button sits inside the card, below its bar.
        EXPECT_EQ(query(R"((function () {
              var card = document.querySelector('#drops_list .drop-item');
              var bar = card.querySelector('.progress-bar-bg').getBoundingClientRect();
              var button = card.querySelector('button.drop-link').getBoundingClientRect();
              var box = card.getBoundingClientRect();
              return [button.top >= bar.bottom, button.bottom <= box.bottom, button.height > 0];
            })())"),
                  json::array({true, true, true}));
    });
}

TEST_F(PanelPage, UpdateChannelShowsTheGameLabelAboveTheChannel) {
    struct ChannelCase {
        const char* label;
        std::string arguments;
        json channel;
        json tag;
        json note = nullptr;
    };
    const ChannelCase cases[] = {
        {"channel only", R"("streamer_one", "")", "streamer_one", nullptr},
        {"channel with game", R"("streamer_one", "Hearthstone")", "streamer_one", HEARTHSTONE},
        {"empty channel with game", R"("", "Hearthstone")", "準備中...", HEARTHSTONE},
        {"blank game", R"("streamer_two", "   ")", "streamer_two", nullptr},
        {"no arguments", "", "準備中...", nullptr},
        {"nulls", "null, null", "準備中...", nullptr},
        // What the worker does about the channel, on a line of its own below it.
        {"with a note", R"("streamer_one", "Hearthstone", "網頁沒有回應，已重新載入")", "streamer_one", HEARTHSTONE,
         "網頁沒有回應，已重新載入"},
        {"resting, without a game", R"("💤 休息中", "", "頻道 a 無法播放")", "💤 休息中", nullptr, "頻道 a 無法播放"},
        {"a blank note", R"("streamer_one", "Hearthstone", "  ")", "streamer_one", HEARTHSTONE, nullptr},
    };
    open_page();
    with_page([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            run("updateChannel(" + c.arguments + ")");
            json view = query(READ_CHANNEL);
            EXPECT_EQ(view["highlights"], 1);
            EXPECT_EQ(view["status_text"], true);
            EXPECT_EQ(view["channel"], c.channel);
            EXPECT_EQ(view["tag"], c.tag);
            EXPECT_EQ(view.value("note", json()), c.note);
            if (!c.note.is_null()) {
                EXPECT_EQ(view["note_below"], true);
            }
            if (!c.tag.is_null()) {
                EXPECT_EQ(view["gap_below_tag"], 8) << "the label sits 8 px above the channel";
            }
        }
        // A long name stays on one line inside its panel.
        run("updateChannel(" + js(std::string(200, 'w')) + ", " + js(std::string(200, 'g')) + ")");
        EXPECT_EQ(query(R"((function () {
              var box = document.getElementById('current_channel_container').getBoundingClientRect();
              return ['.game-tag-label', '.channel-highlight'].map(function (selector) {
                var element = document.querySelector('#current_channel_container ' + selector);
                var rect = element.getBoundingClientRect();
                return rect.right <= box.right + 0.5 && element.scrollWidth > element.clientWidth &&
                       getComputedStyle(element).textOverflow === 'ellipsis' && rect.height < 40;
              });
            })())"),
                  json::array({true, true}));
    });
}

TEST_F(PanelPage, MarkupCharactersStayLiteralText) {
    const std::string hostile = R"(<b>bold</b> &amp; "double" 'single' <img src=x onerror="window.ranMarkup=1">)";
    struct LiteralCase {
        const char* view;
        std::string call;
        std::string read;
        std::string expected;
    };
    const LiteralCase cases[] = {
        {"channel view", "updateChannel(" + js(hostile) + ", " + js(hostile) + ", " + js(hostile) + ")",
         "[document.querySelector('#current_channel_container .game-tag-label').textContent,"
         " document.querySelector('#current_channel_container .channel-highlight').textContent,"
         " document.querySelector('#current_channel_container .channel-note').textContent].join('|')",
         hostile + "|" + hostile + "|" + hostile},
        {"drop card", "updateDrops([" + js(drop(hostile, hostile, 5, 1, 20, "")) + "])",
         "document.querySelector('#drops_list .drop-title').textContent", "[" + hostile + "] " + hostile},
        {"log view", "appendLog(" + js(hostile) + ")",
         "document.getElementById('sys_logs').lastElementChild.textContent", hostile},
    };
    open_page();
    with_page([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.view);
            run(c.call);
            EXPECT_EQ(query(c.read), c.expected);
        }
        EXPECT_EQ(query("document.querySelectorAll('#current_channel_container b, #drops_list b, #sys_logs b,"
                        " #current_channel_container img, #drops_list img, #sys_logs img').length"),
                  0);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(query("window.ranMarkup === undefined"), true);
    });
}

TEST_F(PanelPage, PollRefreshesOnlyChannelAndDrops) {
    json state = PageBridge::default_state();
    state["channel"] = "chan_one";
    state["game_tag"] = HEARTHSTONE;
    state["drops"] = json::array({drop(HEARTHSTONE, "Card Back", 25, 15, 60, "")});
    state["logs"] = json::array({"[10:00:01] first"});
    state["target_games"] = "Hearthstone, Stardew Valley";
    state["browser_visible"] = true;
    state["startup"] = true;

    // Run in order on one page: each poll starts from what the one before left.
    struct PollCase {
        const char* label;
        std::optional<json> answer;            // no value: the poll fails
        std::optional<json> channel_after;     // no value: the channel view stays as it was
        std::optional<json> drops_after;       // no value: the drops view stays as it was
    };
    auto answer = [&](json channel, json tag, std::optional<json> drops) {
        json a = {{"channel", channel}, {"game_tag", tag}, {"logs", json::array({"[10:00:09] new line"})},
                  {"target_games", "Terraria"}, {"browser_visible", false}, {"startup", false}};
        if (drops) a["drops"] = *drops;
        return a;
    };
    const PollCase cases[] = {
        {"empty channel, empty drops", answer("", "Terraria", json::array()), std::nullopt, empty_drops_view()},
        {"new channel without game, one card",
         answer("chan_two", "", json::array({drop(TERRARIA, "Pickaxe", 50, 30, 60, "")})),
         json{{"highlights", 1}, {"channel", "chan_two"}, {"status_text", true}, {"tag", nullptr}},
         json::array({{{"card", "drop-item"}, {"image", nullptr}, {"title", "[Terraria] Pickaxe"},
                       {"left", "進度: 50%"}, {"right", "30 / 60 分鐘"}, {"fill", "50%"}}})},
        {"no drops member", answer("chan_three", "Terraria", std::nullopt),
         json{{"highlights", 1}, {"channel", "chan_three"}, {"status_text", true}, {"tag", TERRARIA},
              {"gap_below_tag", 8}},
         std::nullopt},
        {"failed poll", std::nullopt, std::nullopt, std::nullopt},
    };
    open_page(state);
    with_page([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            json before = snapshot();
            if (c.answer) {
                bridge.set_answer("get_initial_state", *c.answer);
            } else {
                bridge.set_failure("get_initial_state", "poll failed");
            }
            poll_once();
            json expected = before;
            if (c.channel_after) expected["channel"] = *c.channel_after;
            if (c.drops_after) expected["drops"] = *c.drops_after;
            EXPECT_EQ(snapshot(), expected);
        }
    });
}

TEST_F(PanelPage, SwitchesSetFromStateOrHostDoNotCallTheHost) {
    json state = PageBridge::default_state();
    state["browser_visible"] = true;
    state["startup"] = true;
    open_page(state);
    with_page([&] {
        EXPECT_EQ(query(READ_SWITCHES), json::array({true, true}));
        // The host sets the switch by script when it shows or hides the worker window itself.
        run("document.getElementById('browser_switch').checked = false");
        run("openCopyright()");
        ASSERT_TRUE(bridge.wait_for_calls("open_copyright", 1));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(bridge.count("toggle_browser"), 0u);
        EXPECT_EQ(bridge.count("toggle_startup"), 0u);

        // The user's clicks do call it, with the new state.
        run("document.getElementById('browser_switch').parentElement.click()");
        ASSERT_TRUE(bridge.wait_for_calls("toggle_browser", 1));
        run("document.getElementById('startup_switch').parentElement.click()");
        ASSERT_TRUE(bridge.wait_for_calls("toggle_startup", 1));
        EXPECT_EQ(json(bridge.calls_named("toggle_browser").at(0).arguments), json::array({true}));
        EXPECT_EQ(json(bridge.calls_named("toggle_startup").at(0).arguments), json::array({false}));
    });
}

TEST_F(PanelPage, FailedCommandsLeaveTheControlsAsTheUserSetThem) {
    open_page();
    bridge.set_failure("toggle_startup", "cannot write the entry");
    bridge.set_failure("save_games", "cannot save");
    with_page([&] {
        run("document.getElementById('startup_switch').click()");
        run("document.querySelector('#games_checkboxes > label').click()");
        ASSERT_TRUE(bridge.wait_for_calls("toggle_startup", 1));
        ASSERT_TRUE(bridge.wait_for_calls("save_games", 1));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(query(READ_SWITCHES), json::array({false, true}));
        EXPECT_EQ(query(READ_CHIPS), json::array({chip(HEARTHSTONE, false), chip(DONT_STARVE, true)}));
    });
}

// The host answers the start-at-login switch with the setting as it stands: one it could not change
// puts the switch back.
TEST_F(PanelPage, StartupSwitchFollowsTheHostsAnswer) {
    open_page();
    with_page([&] {
        for (const bool answer : {false, true}) {
            SCOPED_TRACE(answer);
            bridge.set_answer("toggle_startup", answer);
            run("document.getElementById('startup_switch').click()");
            ASSERT_TRUE(bridge.wait_for_calls("toggle_startup", answer ? 2 : 1));
            EXPECT_TRUE(wait(std::string("document.getElementById('startup_switch').checked === ") +
                             (answer ? "true" : "false")));
        }
    });
}

TEST_F(PanelPage, TabsSwitchSectionsAndKeepTheirContent) {
    json state = PageBridge::default_state();
    state["channel"] = "chan_one";
    state["logs"] = json::array({"[10:00:01] first"});
    open_page(state);
    with_page([&] {
        const std::string read_tabs =
            "['status', 'logs'].map(function (name) { return ["
            " document.getElementById('sec-' + name).classList.contains('active'),"
            " getComputedStyle(document.getElementById('sec-' + name)).display !== 'none',"
            " document.getElementById('btn-' + name).classList.contains('active')]; })";
        const json before = snapshot();
        EXPECT_EQ(query(read_tabs), json::parse("[[true, true, true], [false, false, false]]"));
        run("document.getElementById('btn-logs').click()");
        EXPECT_EQ(query(read_tabs), json::parse("[[false, false, false], [true, true, true]]"));
        run("document.getElementById('btn-status').click()");
        EXPECT_EQ(query(read_tabs), json::parse("[[true, true, true], [false, false, false]]"));
        EXPECT_EQ(snapshot(), before);
    });
}

// The live indicator's ring pulses every 1.5 s while the status tab can be seen; on the log tab and
// while the window is hidden it rests, and nothing on the page moves.
TEST_F(PanelPage, LiveRingPulsesOnlyWhileTheStatusTabCanBeSeen) {
    open_page();
    with_page([&] {
        // Every change of the ring, with its time in the page.
        run(R"((function () {
              var dot = document.querySelector('.live-indicator > .live-dot');
              window.ringChanges = [];
              new MutationObserver(function () {
                window.ringChanges.push([performance.now(), dot.getAttribute('data-ring')]);
              }).observe(dot, {attributes: true});
            })())");
        const auto changes = [&] { return query("window.ringChanges.length").get<int>(); };
        const auto rests = [&](const char* label) {
            SCOPED_TRACE(label);
            EXPECT_EQ(query("document.querySelector('.live-dot').getAttribute('data-ring')"), "off");
            const int before = changes();
            std::this_thread::sleep_for(2s);
            EXPECT_EQ(changes(), before) << "the ring moved";
        };
        const std::string ring_style =
            "(function () { var style = getComputedStyle(document.querySelector('.live-dot'), '::after');"
            " return [new DOMMatrix(style.transform).a, Number(style.opacity)]; })()";

        // On show: the ring comes and goes, once every 1.5 s; when on it stands out round the dot, faint.
        ASSERT_TRUE(wait("window.ringChanges.length >= 5", 15s));
        const json seen = query("window.ringChanges");
        std::vector<double> ons;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (i > 0) {
                EXPECT_NE(seen[i][1], seen[i - 1][1]) << seen.dump();
            }
            if (seen[i][1] == "on") ons.push_back(seen[i][0].get<double>());
        }
        ASSERT_GE(ons.size(), 2u);
        for (std::size_t i = 1; i < ons.size(); ++i) EXPECT_GE(ons[i] - ons[i - 1], 1490.0) << seen.dump();
        ASSERT_TRUE(wait("document.querySelector('.live-dot').getAttribute('data-ring') === 'on'"));
        const json on = query(ring_style);
        EXPECT_GE(on[0].get<double>(), 1.5) << on.dump();
        EXPECT_GT(on[1].get<double>(), 0.0) << on.dump();
        EXPECT_LT(on[1].get<double>(), 1.0) << on.dump();
        ASSERT_TRUE(wait("document.querySelector('.live-dot').getAttribute('data-ring') === 'off'"));
        EXPECT_EQ(query(ring_style)[1], 0.0);

        run("switchTab('logs')");
        rests("log tab");
        run("switchTab('status')");
        EXPECT_TRUE(wait("window.ringChanges.length > " + std::to_string(changes()), 5s)) << "no pulse back on status";

        window->hide();
        ASSERT_TRUE(wait("document.visibilityState === 'hidden'"));
        rests("hidden");
        EXPECT_EQ(query("getComputedStyle(document.getElementById('sec-status')).animationPlayState"), "paused");
        window->show();
        ASSERT_TRUE(wait("document.visibilityState === 'visible'"));
        EXPECT_TRUE(wait("window.ringChanges.length > " + std::to_string(changes()), 5s)) << "no pulse once shown";
        EXPECT_EQ(query("getComputedStyle(document.getElementById('sec-status')).animationPlayState"), "running");
    });
}

// Iconified by the window manager, the window's page is hidden: the ring rests until the window is
// shown again. Needs a window manager (the desktop sessions of tests/desktop-session).
TEST_F(PanelPage, LiveRingRestsWhileTheWindowIsIconified) {
    const testing::X11WindowWatch watch("Lumbrake");
    if (!watch.has_window_manager()) GTEST_SKIP() << "needs a window manager (tests/desktop-session x11)";
    open_page();
    with_page([&] {
        ASSERT_TRUE(wait("document.querySelector('.live-dot').getAttribute('data-ring') === 'on'"));
        iconify_windows_titled("Lumbrake");
        ASSERT_TRUE(wait("document.visibilityState === 'hidden'")) << "the iconified window's page is not hidden";
        EXPECT_TRUE(query("document.documentElement.classList.contains('page-hidden')").get<bool>());
        EXPECT_EQ(query("document.querySelector('.live-dot').getAttribute('data-ring')"), "off");
        run("window.ringMoved = false; new MutationObserver(function () { window.ringMoved = true; })"
            ".observe(document.querySelector('.live-dot'), {attributes: true})");
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(query("window.ringMoved"), false);
        window->show();
        ASSERT_TRUE(wait("document.visibilityState === 'visible'"));
        EXPECT_TRUE(wait("window.ringMoved === true", 5s)) << "no pulse once the window is back";
    });
}

TEST_F(PanelPage, LogViewFollowsTheNewestLine) {
    open_page();
    with_page([&] {
        run("switchTab('logs')");
        run("for (var i = 1; i <= 80; i++) appendLog('[10:00:00] line ' + i)");
        EXPECT_EQ(query(R"((function () {
              var view = document.getElementById('sys_logs');
              return [view.children.length, view.scrollHeight > view.clientHeight,
                      view.scrollTop + view.clientHeight >= view.scrollHeight - 1,
                      document.scrollingElement.scrollTop];
            })())"),
                  json::array({80, true, true, 0}));
    });
}

// Lines that come while the status tab is on show: opening the log tab later shows the newest one,
// and the view keeps only the newest 1,000 lines.
TEST_F(PanelPage, LogTabOpenedLaterShowsTheNewestOfAtMostAThousandLines) {
    json state = PageBridge::default_state();
    state["logs"] = json::array();
    for (int i = 1; i <= 50; ++i) state["logs"].push_back("[09:00:00] old " + std::to_string(i));
    open_page(state);
    with_page([&] {
        ASSERT_TRUE(wait("document.getElementById('sys_logs').children.length === 50"));
        run("for (var i = 1; i <= 1000; i++) appendLog('[10:00:00] line ' + i)");
        const std::string read_view = R"((function () {
              var view = document.getElementById('sys_logs');
              return [view.children.length, view.firstElementChild.textContent,
                      view.lastElementChild.textContent,
                      view.scrollTop + view.clientHeight >= view.scrollHeight - 1];
            })())";
        run("switchTab('logs')");
        EXPECT_EQ(query(read_view), json::array({1000, "[10:00:00] line 1", "[10:00:00] line 1000", true}));

        // Back on the status tab more lines come; the log tab opened by its button shows the newest.
        run("switchTab('status')");
        run("for (var i = 1001; i <= 1100; i++) appendLog('[10:00:00] line ' + i)");
        run("document.getElementById('btn-logs').click()");
        EXPECT_EQ(query(read_view), json::array({1000, "[10:00:00] line 101", "[10:00:00] line 1100", true}));
    });
}

// Lines told while the first state was on its way: those the state already holds are shown once.
TEST_F(PanelPage, LinesToldBeforeTheFirstStateAreShownOnce) {
    struct Row {
        const char* label;
        json state;
        json early;
        json shown;
    };
    const Row rows[] = {
        {"one logged before the state was read", {"a", "b"}, {"b", "c"}, {"a", "b", "c"}},
        {"all logged after", {"a"}, {"b"}, {"a", "b"}},
        {"all logged before", {"a", "b"}, {"a", "b"}, {"a", "b"}},
        {"an empty state", json::array(), {"a"}, {"a"}},
        {"the same line twice, once in the state", {"x", "a"}, {"a", "a"}, {"x", "a", "a"}},
    };
    open_page();
    with_page([&] {
        for (const auto& row : rows) {
            EXPECT_EQ(query("mergeLogLines(" + row.state.dump() + ", " + row.early.dump() + ")"), row.shown)
                << row.label;
        }
    });
}

TEST_F(PanelPage, NoticeButtonOpensTheNotice) {
    bridge.set_answer("get_images", {{"logo", ""}, {"copyright", RED_SQUARE}});
    open_page();
    with_page([&] {
        ASSERT_TRUE(wait("!document.getElementById('icon_copyright').hidden"));
        EXPECT_EQ(query("[document.getElementById('main_logo').hidden,"
                        " document.getElementById('icon_copyright').parentElement.title]"),
                  json::array({true, "版權宣告"}));
        run("document.getElementById('icon_copyright').click()");
        ASSERT_TRUE(bridge.wait_for_calls("open_copyright", 1));
        EXPECT_EQ(json(bridge.calls_named("open_copyright").at(0).arguments), json::array());
    });
}

TEST_F(PanelPage, LoadsDropPicturesOverHttpButNothingElse) {
    testing::LoopbackServer server;
    server.set_get_handler([](const testing::ReceivedRequest& request) {
        if (request.path == "/drop.svg") {
            return testing::Reply(200,
                                  "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48'>"
                                  "<rect width='48' height='48' fill='#2e86de'/></svg>",
                                  "image/svg+xml");
        }
        return testing::Reply(200, "{}", "application/json");
    });
    open_page();
    with_page([&] {
        run("updateDrops(" + js(json::array({drop(TERRARIA, "Pickaxe", 10, 6, 60, server.base_url() + "/drop.svg")})) +
            ")");
        EXPECT_TRUE(wait("(function () { var image = document.querySelector('#drops_list img.drop-img');"
                         " return image.complete && image.naturalWidth > 0; })()"));
        run("fetch(" + js(server.base_url() + "/data") +
            ").then(function () { window.fetched = 'loaded'; }, function () { window.fetched = 'refused'; })");
        ASSERT_TRUE(wait("window.fetched !== undefined"));
        EXPECT_EQ(query("window.fetched"), "refused");
        for (const auto& request : server.requests()) EXPECT_NE(request.path, "/data");
    });
}


// The campaigns tab: the games and their campaigns as shown, group by group.
const std::string READ_CAMPAIGN_GROUPS = R"(Array.from(document.getElementById('campaigns_list').children).map(function (group) {
  if (group.classList.contains('empty-state')) return {empty: group.textContent};
  var header = group.querySelector('.panel-header');
  var button = header.querySelector('button.add-target');
  var badge = header.querySelector('.target-badge');
  return {
    game: header.querySelector('.campaign-game').textContent,
    mark: button ? button.textContent : (badge ? badge.textContent : null),
    campaigns: Array.from(group.querySelectorAll('.campaign-item > .campaign-title')).map(function (title) {
      return title.textContent;
    })
  };
}))";

// Everything one campaign card shows.
const std::string READ_CAMPAIGN_CARD = R"((function () {
  var card = document.querySelector('#campaigns_list .campaign-item');
  var time = card.querySelector('.campaign-time');
  var link = card.querySelector('button.drop-link');
  return {
    time: time ? time.textContent : null,
    notes: Array.from(card.querySelectorAll('.campaign-note')).map(function (note) {
      return [note.textContent, note.classList.contains('campaign-blocked')];
    }),
    link: link ? link.textContent : null,
    drops: Array.from(card.querySelectorAll('.campaign-drop')).map(function (row) {
      var image = row.querySelector('img.campaign-drop-img');
      var claimed = row.querySelector('.campaign-drop-claimed');
      return [image ? image.getAttribute('src') : null, row.querySelector('.campaign-drop-name').textContent,
              row.querySelector('.campaign-drop-minutes').textContent, claimed ? claimed.textContent : null];
    })
  };
})())";

json campaign(const std::string& game, bool target, const std::string& name, json extra = json::object()) {
    json c = {{"id", name},       {"name", name},      {"game", game},       {"target", target},
              {"status", "ACTIVE"}, {"start", ""},     {"end", ""},          {"upcoming", false},
              {"connected", true},  {"link", ""},      {"can_finish", true}, {"earnable", target},
              {"channels", json::array()}, {"drops", json::array()}};
    c.update(extra);
    return c;
}

json campaign_drop(const std::string& name, int cur, int req, const std::string& image = "", bool claimed = false) {
    return {{"id", name}, {"name", name}, {"image", image}, {"cur", cur}, {"req", req}, {"claimed", claimed}};
}

json group(const std::string& game, json mark, std::vector<std::string> campaigns) {
    return {{"game", game}, {"mark", std::move(mark)}, {"campaigns", campaigns}};
}

// A Twitch time as the page shows it: the local date and time of that instant.
std::string local_date_time(int year, int month, int day, int hour, int minute) {
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    const std::time_t instant = timegm(&utc);
    std::tm local{};
    localtime_r(&instant, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &local);
    return text;
}

TEST_F(PanelPage, CampaignsTabGroupsTheCampaignsTargetGamesFirst) {
    json state = PageBridge::default_state();
    state["target_games"] = "Hearthstone, Don't Starve Together";
    bridge.set_answer("get_campaigns", json::array({
        campaign(STARDEW, false, "Valley Fair"),
        campaign("", false, "Prime Reward"),
        campaign(HEARTHSTONE, true, "Arena"),
        campaign(TERRARIA, false, "Dig Deep"),
        campaign(HEARTHSTONE, true, "Tavern"),
        campaign(DONT_STARVE, true, "Klei Fest"),
    }));
    open_page(state);
    with_page([&] {
        ASSERT_TRUE(wait("document.querySelectorAll('#campaigns_list .campaign-group').length === 5"));
        EXPECT_EQ(query(READ_CAMPAIGN_GROUPS),
                  json::array({group(HEARTHSTONE, "目標遊戲", {"Arena", "Tavern"}),
                               group(DONT_STARVE, "目標遊戲", {"Klei Fest"}),
                               group(STARDEW, "加入目標", {"Valley Fair"}),
                               group(TERRARIA, "加入目標", {"Dig Deep"}),
                               group("不限遊戲", nullptr, {"Prime Reward"})}));

        // The third tab, beside the other two, shows it.
        run("document.getElementById('btn-campaigns').click()");
        EXPECT_EQ(query("['status', 'campaigns', 'logs'].map(function (name) {"
                        " return [document.getElementById('btn-' + name).classList.contains('active'),"
                        " getComputedStyle(document.getElementById('sec-' + name)).display !== 'none']; })"),
                  json::parse("[[false, false], [true, true], [false, false]]"));
        EXPECT_EQ(query("document.getElementById('btn-campaigns').textContent"), "活動");
        EXPECT_GT(query("document.getElementById('campaigns_list').getBoundingClientRect().height").get<double>(), 100);

        // The host's call replaces the list; so does a poll, and an empty list says there is none.
        run("updateCampaigns(" + js(json::array({campaign(TERRARIA, true, "Dig Deeper")})) + ")");
        EXPECT_EQ(query(READ_CAMPAIGN_GROUPS), json::array({group(TERRARIA, "目標遊戲", {"Dig Deeper"})}));
        bridge.set_answer("get_campaigns", json::array());
        poll_once();
        EXPECT_EQ(query(READ_CAMPAIGN_GROUPS), json::array({{{"empty", "✨ 目前沒有掉寶活動"}}}));
        // A poll that brings no list leaves the view as it was.
        run("updateCampaigns(" + js(json::array({campaign(TERRARIA, true, "Dig Deeper")})) + ")");
        bridge.set_failure("get_campaigns", "not now");
        poll_once();
        EXPECT_EQ(query(READ_CAMPAIGN_GROUPS), json::array({group(TERRARIA, "目標遊戲", {"Dig Deeper"})}));
        EXPECT_GE(bridge.count("get_campaigns"), 3u);
    });
}

TEST_F(PanelPage, CampaignCardsShowTheirEndTheirDropsAndWhatStopsThem) {
    const std::string link = "https://www.example.test/connect/blizzard";
    const std::string picture = "https://static-cdn.example.test/hat.png";
    const std::string ends = "結束：" + local_date_time(2026, 3, 1, 23, 59);
    struct CardCase {
        const char* label;
        json extra;  // the campaign's members besides the defaults of campaign()
        json card;   // what READ_CAMPAIGN_CARD reads
    };
    auto card = [&](json time, json notes, json button, json drops) {
        return json{{"time", time}, {"notes", notes}, {"link", button}, {"drops", drops}};
    };
    const json two_drops = json::array({campaign_drop("Hat", 25, 60, picture), campaign_drop("Cape", 120, 120, "", true)});
    const json two_rows = json::array({json::array({picture, "Hat", "25 / 60 分鐘", nullptr}),
                                       json::array({nullptr, "Cape", "120 / 120 分鐘", "已領取"})});
    const CardCase cases[] = {
        {"nothing stops it", {{"end", "2026-03-01T23:59:00Z"}, {"drops", two_drops}},
         card(ends, json::array(), nullptr, two_rows)},
        {"fractional seconds and an offset", {{"end", "2026-03-02T07:59:00.000+08:00"}},
         card(ends, json::array(), nullptr, json::array())},
        {"no end known", {{"end", ""}}, card(nullptr, json::array(), nullptr, json::array())},
        {"account to link", {{"connected", false}, {"link", link}},
         card(nullptr, json::array({json::array({"⚠️ 需先連結遊戲帳號", true})}), "前往連結帳號", json::array())},
        {"account to link, no place named", {{"connected", false}},
         card(nullptr, json::array({json::array({"⚠️ 需先連結遊戲帳號", true})}), nullptr, json::array())},
        {"account to link at an address that is not the web", {{"connected", false}, {"link", "file:///etc/passwd"}},
         card(nullptr, json::array({json::array({"⚠️ 需先連結遊戲帳號", true})}), nullptr, json::array())},
        {"ends too soon", {{"can_finish", false}},
         card(nullptr, json::array({json::array({"⚠️ 活動結束前無法完成", true})}), nullptr, json::array())},
        {"named channels", {{"channels", {"alpha_tv", "beta_tv"}}},
         card(nullptr, json::array({json::array({"僅限指定頻道：alpha_tv、beta_tv", false})}), nullptr, json::array())},
        {"starts later", {{"upcoming", true}, {"start", "2026-02-01T10:30:00Z"}, {"end", "2026-03-01T23:59:00Z"}},
         card("開始：" + local_date_time(2026, 2, 1, 10, 30) + "　" + ends,
              json::array({json::array({"尚未開始", false})}), nullptr, json::array())},
        {"several at once",
         {{"upcoming", true}, {"connected", false}, {"can_finish", false}, {"channels", {"alpha_tv"}}},
         card(nullptr,
              json::array({json::array({"尚未開始", false}), json::array({"⚠️ 需先連結遊戲帳號", true}),
                           json::array({"⚠️ 活動結束前無法完成", true}), json::array({"僅限指定頻道：alpha_tv", false})}),
              nullptr, json::array())},
        {"a drop not yet begun", {{"drops", json::array({{{"id", "d"}, {"name", "Mount"}, {"req", 240}}})}},
         card(nullptr, json::array(), nullptr, json::array({json::array({nullptr, "Mount", "0 / 240 分鐘", nullptr})}))},
    };
    open_page();
    with_page([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            run("updateCampaigns(" + js(json::array({campaign(HEARTHSTONE, true, "Arena", c.extra)})) + ")");
            EXPECT_EQ(query(READ_CAMPAIGN_CARD), c.card);
        }
        // The link opens through the host, which opens web addresses in the user's browser.
        run("updateCampaigns(" + js(json::array({campaign(HEARTHSTONE, true, "Arena", {{"connected", false}, {"link", link}})})) + ")");
        run("document.querySelector('#campaigns_list button.drop-link').click()");
        ASSERT_TRUE(bridge.wait_for_calls("open_url", 1));
        EXPECT_EQ(json(bridge.calls_named("open_url").at(0).arguments), json::array({link}));
    });
}

TEST_F(PanelPage, CampaignTextsFromTwitchStayTextAndPicturesComeOnlyFromTheWeb) {
    const std::string hostile = R"(<b>bold</b> &amp; "double" 'single' <img src=x onerror="window.ranMarkup=1">)";
    open_page();
    with_page([&] {
        const json list = json::array({
            campaign(hostile, false, hostile,
                     {{"channels", {hostile}},
                      {"end", hostile},
                      {"drops", {campaign_drop(hostile, 1, 2, "javascript:window.ranMarkup=1"),
                                 campaign_drop("data", 1, 2, RED_SQUARE),
                                 campaign_drop("web", 1, 2, "HTTP://cdn.example.test/a.png")}}}),
        });
        run("updateCampaigns(" + js(list) + ")");
        EXPECT_EQ(query(READ_CAMPAIGN_GROUPS), json::array({group(hostile, "加入目標", {hostile})}));
        EXPECT_EQ(query(READ_CAMPAIGN_CARD),
                  (json{{"time", nullptr},
                        {"notes", json::array({json::array({"僅限指定頻道：" + hostile, false})})},
                        {"link", nullptr},
                        {"drops", json::array({json::array({nullptr, hostile, "1 / 2 分鐘", nullptr}),
                                               json::array({nullptr, "data", "1 / 2 分鐘", nullptr}),
                                               json::array({"HTTP://cdn.example.test/a.png", "web", "1 / 2 分鐘", nullptr})})}}));
        EXPECT_EQ(query("document.querySelectorAll('#campaigns_list b').length"), 0);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(query("window.ranMarkup === undefined"), true);
    });
}

// "加入目標" saves the target games as a click on a chip does, and the chip shows the game ticked.
TEST_F(PanelPage, AddingAGameToTheTargetsSavesItAndTicksItsChip) {
    struct AddCase {
        const char* label;
        std::string setting;
        std::string game;
        std::string sent;
        json chips_after;
    };
    const AddCase cases[] = {
        {"a game without a chip", "Hearthstone, Don't Starve Together", STARDEW,
         "Hearthstone, Don't Starve Together, Stardew Valley",
         json::array({chip(HEARTHSTONE, true), chip(DONT_STARVE, true), chip(STARDEW, true)})},
        {"a default game not ticked", "Hearthstone", DONT_STARVE, "Hearthstone, Don't Starve Together",
         json::array({chip(HEARTHSTONE, true), chip(DONT_STARVE, true)})},
        {"nothing ticked before", "", TERRARIA, "Terraria",
         json::array({chip(HEARTHSTONE, false), chip(DONT_STARVE, false), chip(TERRARIA, true)})},
    };
    open_page();
    with_page([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            run("renderGamesCheckboxes(" + js(c.setting) + ")");
            run("updateCampaigns(" + js(json::array({campaign(HEARTHSTONE, true, "Arena"),
                                                     campaign(c.game, false, "Other " + c.game)})) + ")");
            bridge.clear_calls();
            run("document.querySelector('#campaigns_list button.add-target').click()");
            ASSERT_TRUE(bridge.wait_for_calls("save_games", 1));
            EXPECT_EQ(json(bridge.calls_named("save_games").at(0).arguments), json::array({c.sent}));
            EXPECT_EQ(query(READ_CHIPS), c.chips_after);
            // The game is now a target: its button is gone and it joins the targets.
            EXPECT_EQ(query(READ_CAMPAIGN_GROUPS),
                      json::array({group(HEARTHSTONE, "目標遊戲", {"Arena"}), group(c.game, "目標遊戲", {"Other " + c.game})}));
            run("updateCampaigns([])");  // the next case's list is new
        }
    });
}

// Before the chips are built the target games are not known: "加入目標" waits for them.
TEST_F(PanelPage, AddingATargetWaitsForTheChipsAndTakesNoNameWithAComma) {
    open_page();
    bridge.set_failure("get_initial_state", "not ready");
    bridge.set_answer("get_campaigns", json::array({campaign(STARDEW, false, "Valley Fair")}));
    harness.run([&] {
        ASSERT_TRUE(wait("document.querySelectorAll('#campaigns_list button.add-target').length === 1"));
        EXPECT_EQ(query("document.querySelector('#campaigns_list button.add-target').disabled"), true);
        run("renderGamesCheckboxes('Hearthstone')");
        EXPECT_EQ(query("document.querySelector('#campaigns_list button.add-target').disabled"), false);
        // The target games are names separated by commas: a name with one cannot be added.
        run("updateCampaigns(" + js(json::array({campaign("Warhammer 40,000: Darktide", false, "Purge")})) + ")");
        EXPECT_EQ(query("document.querySelector('#campaigns_list button.add-target').disabled"), true);
        run("addTargetGame('Warhammer 40,000: Darktide')");
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(bridge.count("save_games"), 0u);
    });
}

TEST_F(PanelPage, TheOrderOfGamesIsAChoiceThatTheHostKeeps) {
    bridge.set_answer("get_game_order", "list");
    open_page();
    with_page([&] {
        ASSERT_TRUE(wait("document.getElementById('game_order_select').value === 'list'"));
        EXPECT_EQ(query("Array.from(document.getElementById('game_order_select').options).map(function (option) {"
                        " return [option.value, option.textContent]; })"),
                  json::parse(R"([["rotate", "輪流"], ["list", "依清單順序"], ["ending", "最先結束"]])"));
        EXPECT_EQ(query("document.getElementById('game_order_select').closest('#sec-settings') !== null"), true);
        EXPECT_EQ(bridge.count("set_game_order"), 0u) << "showing the host's order sends nothing";

        // The user's choice goes to the host, whose answer the choice then shows.
        bridge.set_answer("set_game_order", "ending");
        run("var order = document.getElementById('game_order_select'); order.value = 'ending';"
            " order.dispatchEvent(new Event('change'))");
        ASSERT_TRUE(bridge.wait_for_calls("set_game_order", 1));
        EXPECT_EQ(json(bridge.calls_named("set_game_order").at(0).arguments), json::array({"ending"}));
        bridge.set_answer("set_game_order", "rotate");  // the host kept another order
        run("var order = document.getElementById('game_order_select'); order.value = 'list';"
            " order.dispatchEvent(new Event('change'))");
        ASSERT_TRUE(bridge.wait_for_calls("set_game_order", 2));
        EXPECT_TRUE(wait("document.getElementById('game_order_select').value === 'rotate'"));
    });
}

// The screenshots' pictures: SVG drawings 96 pixels square.
std::string svg_drawing(const std::string& body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='96' height='96' viewBox='0 0 96 96'>" + body + "</svg>";
}

// A drawing as a data address (its '#' written as %23).
std::string svg_data(const std::string& drawing) {
    std::string escaped;
    for (const char c : drawing) escaped += c == '#' ? std::string("%23") : std::string(1, c);
    return "data:image/svg+xml;utf8," + escaped;
}

const std::string LOGO_DRAWING = svg_drawing(
    "<defs><linearGradient id='g' x1='0' y1='0' x2='1' y2='1'><stop offset='0' stop-color='#0e639c'/>"
    "<stop offset='1' stop-color='#4daafc'/></linearGradient></defs>"
    "<rect width='96' height='96' rx='18' fill='url(#g)'/>"
    "<path d='M30 20h12v44h26v12H30z' fill='white'/>");
const std::string NOTICE_DRAWING = svg_drawing(
    "<circle cx='48' cy='48' r='40' fill='none' stroke='black' stroke-width='8'/>"
    "<path d='M62 36a18 18 0 1 0 0 24' fill='none' stroke='black' stroke-width='8'/>");
const std::string CARD_BACK_DRAWING = svg_drawing(
    "<rect x='22' y='6' width='52' height='84' rx='8' fill='#d4a017'/>"
    "<rect x='28' y='12' width='40' height='72' rx='5' fill='#5b2a86'/>"
    "<circle cx='48' cy='48' r='12' fill='#d4a017'/>");
const std::string PORTRAIT_DRAWING = svg_drawing(
    "<rect x='8' y='8' width='80' height='80' rx='40' fill='#8e5a2b'/>"
    "<circle cx='48' cy='40' r='16' fill='#f1c27d'/><path d='M20 82c6-18 50-18 56 0' fill='#f1c27d'/>");
const std::string HAT_DRAWING = svg_drawing(
    "<ellipse cx='48' cy='64' rx='40' ry='10' fill='#2e7d32'/>"
    "<path d='M26 64c0-26 8-38 22-38s22 12 22 38z' fill='#43a047'/>"
    "<circle cx='48' cy='22' r='6' fill='#fdd835'/>");

// The screenshots' panel: a signed-in user's state, with pictures.
json screenshot_state(const std::string& card_back, const std::string& portrait, const std::string& hat) {
    json state = PageBridge::default_state();
    state["channel"] = "hearth_tavern_tv";
    state["game_tag"] = HEARTHSTONE;
    state["drops"] = json::array({drop(HEARTHSTONE, "金色酒館卡背", 75, 45, 60, card_back),
                                  drop(HEARTHSTONE, "旅店老闆頭像", 30, 36, 120, portrait),
                                  drop(STARDEW, "Junimo Hat", 100, 120, 120, hat)});
    state["logs"] = json::array({
        "[14:02:11] ✅ 已確認登入！進入自動掛機狀態 (內建綠色引擎運行中)。",
        "[14:02:12] 🔎 正在搜尋 [Hearthstone] 的直播頻道...",
        "[14:02:13] 📊 獲取到 30 個 [Hearthstone] 頻道，開始進行標籤與關鍵字過濾...",
        "[14:02:13] 🎯 過濾完成，共有 12 個頻道為掉寶實況。",
        "[14:02:13] 🔄 跳轉至頻道: hearth_tavern_tv (掉寶標籤: Hearthstone)",
        "[14:02:19] 💡 (系統) 背景實況資源短暫喚醒並已關閉隱藏，確保正常計算掉寶時間。",
        "[14:03:14] 💡 (系統) 已確保實況資源載入。",
        "[14:17:40] 🪙 已自動點擊領取寶箱點數！",
        "[14:32:05] 🎟️ 已自動點擊領取 Twitch 掉寶！",
        "[14:33:02] 已更新設定目標遊戲: Hearthstone, Stardew Valley"});
    state["target_games"] = "Hearthstone, Stardew Valley";
    state["browser_visible"] = false;
    state["startup"] = true;
    return state;
}

// Not checks: render the panel in a realistic state and save the picture for the README.
// Run them with --gtest_also_run_disabled_tests under a 24-bit display
// (xvfb-run -a -s "-screen 0 1280x800x24"); they need ImageMagick's `import`.

const std::string READ_ACCOUNTS = R"((function () {
  return {
    bar_hidden: document.getElementById('account_bar').hidden,
    chips: Array.from(document.querySelectorAll('#account_chips .account-chip')).map(function (chip) {
      return [chip.dataset.account, chip.querySelector('.account-name').textContent,
              chip.querySelector('.account-state').textContent, chip.classList.contains('selected'),
              chip.classList.contains('paused')];
    }),
    pause: document.getElementById('account_pause').textContent,
    remove_hidden: document.getElementById('account_remove').hidden,
    confirm_hidden: document.getElementById('account_confirm').hidden
  };
})())";

// The account chips: none while the first account is alone; a chip per account with its name and
// state; pause and removal act on the chosen one, removal only after the page's confirmation and
// never for the first account.
TEST_F(PanelPage, AccountChipsChooseAnAccountAndItsPauseAndRemovalAskTheHost) {
    open_page();
    with_page([&] {
        EXPECT_EQ(query(READ_ACCOUNTS).at("bar_hidden"), true) << "the page as it always was";
        run("document.getElementById('add_account').click()");
        ASSERT_TRUE(bridge.wait_for_calls("add_account", 1));

        const json two = json::array({
            {{"id", "main"}, {"name", "Viewer <b>"}, {"state", "掉寶中：chan_a"}, {"paused", false}, {"selected", true}},
            {{"id", "a1"}, {"name", "帳號 2"}, {"state", "需要登入"}, {"paused", false}, {"selected", false}}});
        run("updateAccounts(" + js(two) + ")");
        json shown = query(READ_ACCOUNTS);
        EXPECT_EQ(shown.at("bar_hidden"), false);
        EXPECT_EQ(shown.at("chips"), json::array({json::array({"main", "Viewer <b>", "掉寶中：chan_a", true, false}),
                                                  json::array({"a1", "帳號 2", "需要登入", false, false})}));
        EXPECT_EQ(shown.at("remove_hidden"), true) << "the first account is not removed";
        EXPECT_EQ(shown.at("pause"), "暫停");

        bridge.set_answer("select_account", true);
        run("document.querySelectorAll('#account_chips .account-chip')[1].click()");
        ASSERT_TRUE(bridge.wait_for_calls("select_account", 1));
        EXPECT_EQ(json(bridge.calls_named("select_account").at(0).arguments), json::array({"a1"}));
        EXPECT_TRUE(wait("document.getElementById('browser_switch').checked === true"))
            << "the switch is the chosen account's";

        json chosen = two;
        chosen[0]["selected"] = false;
        chosen[1]["selected"] = true;
        run("updateAccounts(" + js(chosen) + ")");
        EXPECT_EQ(query(READ_ACCOUNTS).at("remove_hidden"), false);

        // Removal waits for the user's word; "取消" asks nothing.
        run("document.getElementById('account_remove').click()");
        shown = query(READ_ACCOUNTS);
        EXPECT_EQ(shown.at("confirm_hidden"), false);
        EXPECT_EQ(shown.at("remove_hidden"), true);
        run("document.getElementById('account_remove_no').click()");
        EXPECT_EQ(query(READ_ACCOUNTS).at("confirm_hidden"), true);
        run("document.getElementById('account_remove').click()");
        run("document.getElementById('account_remove_yes').click()");
        ASSERT_TRUE(bridge.wait_for_calls("remove_account", 1));
        EXPECT_EQ(json(bridge.calls_named("remove_account").at(0).arguments), json::array({"a1"}));

        run("document.getElementById('account_pause').click()");
        ASSERT_TRUE(bridge.wait_for_calls("pause_account", 1));
        EXPECT_EQ(json(bridge.calls_named("pause_account").at(0).arguments), json::array({"a1", true}));
        chosen[1]["paused"] = true;
        chosen[1]["state"] = "已暫停";
        run("updateAccounts(" + js(chosen) + ")");
        shown = query(READ_ACCOUNTS);
        EXPECT_EQ(shown.at("pause"), "繼續");
        EXPECT_EQ(shown.at("chips").at(1).at(4), true);

        run("updateAccounts([])");
        EXPECT_EQ(query(READ_ACCOUNTS).at("bar_hidden"), true);
        EXPECT_EQ(bridge.count("remove_account"), 1u);
    });
}

// The settings tab: the user's rules, and the rows that left the status tab.
const std::string READ_RULES = R"((function () {
  function chips(key) {
    return Array.from(document.querySelectorAll('#' + key + '_chips > .name-chip')).map(function (chip) {
      return chip.querySelector('.name-chip-text').textContent;
    });
  }
  var error = document.getElementById('earn_hours_error');
  return {
    earn_hours: document.getElementById('earn_hours_input').value,
    hours_error: error.hidden ? null : error.textContent,
    skip_channels: chips('skip_channels'),
    skip_drops: chips('skip_drops'),
    when_idle: document.getElementById('when_idle_select').value,
    idle_row_shown: getComputedStyle(document.getElementById('idle_channels_row')).display !== 'none',
    idle_channels: chips('idle_channels'),
    enabled: Array.from(document.querySelectorAll('#sec-settings .rules-control, #sec-settings .name-chip-remove'))
      .filter(function (control) { return !control.disabled; }).length,
    controls: document.querySelectorAll('#sec-settings .rules-control, #sec-settings .name-chip-remove').length,
    unreadable: getComputedStyle(document.getElementById('rules_error')).display !== 'none'
  };
})())";

json rules(const std::string& hours, const std::string& channels, const std::string& drops, const std::string& idle,
           const std::string& idle_channels, bool paused = false) {
    return {{"earn_hours", hours}, {"paused", paused},    {"skip_channels", channels},
            {"skip_drops", drops}, {"when_idle", idle},   {"idle_channels", idle_channels}};
}

class SettingsTab : public PanelPage {
protected:
    // Opens the page on the settings tab, once the rules have come.
    void with_settings(const std::function<void()>& body) {
        with_page([&] {
            ASSERT_TRUE(bridge.wait_for_calls("get_rules", 1));
            run("document.getElementById('btn-settings').click()");
            ASSERT_TRUE(bridge.wait_for_calls("get_rules", 2));
            ASSERT_TRUE(wait("!document.getElementById('earn_hours_input').disabled || "
                             "!document.getElementById('rules_error').hidden"));
            body();
        });
    }

    void click(const std::string& id) { run("document.getElementById(" + js(id) + ").click()"); }

    // Types `text` into a field and ends it with the Enter key.
    void type_and_enter(const std::string& id, const std::string& text) {
        run("var field = document.getElementById(" + js(id) + "); field.value = " + js(text) +
            "; field.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'}))");
    }
};

TEST_F(SettingsTab, ShowsTheHostsRulesBesideTheRowsThatLeftTheStatusTab) {
    bridge.set_answer("get_rules", rules("23:00-07:00, 12:00-13:30", "bad_streamer, Region_Locked",
                                         "Second Skin, 限定地區掉寶", "points", "cozy_tv, backup_tv"));
    bridge.set_answer("get_game_order", "ending");
    bridge.set_answer("get_webhook", "https://discord.com/api/webhooks/…/…");
    open_page();
    with_settings([&] {
        EXPECT_EQ(query("['status', 'campaigns', 'logs', 'settings'].map(function (name) {"
                        " return [document.getElementById('btn-' + name).textContent,"
                        " document.getElementById('btn-' + name).classList.contains('active'),"
                        " getComputedStyle(document.getElementById('sec-' + name)).display !== 'none']; })"),
                  json::parse(R"([["狀態總覽", false, false], ["活動", false, false], ["系統日誌", false, false],
                                  ["設定", true, true]])"));
        ASSERT_TRUE(wait("document.getElementById('skip_drops_chips').children.length === 2"));
        EXPECT_EQ(query(READ_RULES),
                  (json{{"earn_hours", "23:00-07:00, 12:00-13:30"}, {"hours_error", nullptr},
                        {"skip_channels", {"bad_streamer", "Region_Locked"}}, {"skip_drops", {"Second Skin", "限定地區掉寶"}},
                        {"when_idle", "points"}, {"idle_row_shown", true}, {"idle_channels", {"cozy_tv", "backup_tv"}},
                        {"enabled", 15}, {"controls", 15}, {"unreadable", false}}));
        EXPECT_EQ(query("Array.from(document.getElementById('when_idle_select').options).map(function (option) {"
                        " return [option.value, option.textContent]; })"),
                  json::parse(R"([["rest", "休息"], ["points", "看台賺點數"]])"));
        EXPECT_EQ(query("document.querySelector('#sec-settings .field-hint').textContent"),
                  "例如 23:00-07:00，多段以逗號分隔；留空＝全天");

        // The webhook and the order of games live here now, and on the status tab no more.
        const std::string where = "['webhook_input', 'webhook_save', 'webhook_test', 'game_order_select'].map("
                                  "function (id) { var e = document.getElementById(id);"
                                  " return [!!e.closest('#sec-settings'), !!e.closest('#sec-status')]; })";
        EXPECT_EQ(query(where), json::parse("[[true, false], [true, false], [true, false], [true, false]]"));
        EXPECT_TRUE(wait("document.getElementById('game_order_select').value === 'ending'"));
        EXPECT_EQ(query("document.getElementById('webhook_input').value"), "https://discord.com/api/webhooks/…/…");
        // Everything on the tab can be seen in the window, or reached by scrolling inside it.
        // (once the tab's fade-in, which moves it by a few pixels, is over)
        EXPECT_TRUE(wait("document.scrollingElement.scrollTop === 0 &&"
                         " document.getElementById('sec-settings').getBoundingClientRect().bottom <= window.innerHeight + 0.5",
                         5s));

        // The tab asks again only the first time it is opened; the settings sent nothing.
        run("switchTab('status'); switchTab('settings')");
        run("openCopyright()");
        ASSERT_TRUE(bridge.wait_for_calls("open_copyright", 1));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(bridge.count("get_rules"), 2u);
        for (const char* operation : {"set_earn_hours", "set_skip_channels", "set_skip_drops", "set_when_idle",
                                      "set_idle_channels", "set_paused"}) {
            EXPECT_EQ(bridge.count(operation), 0u) << operation;
        }
    });
}

// Rules the host could not give leave their controls disabled, with a line that says so, until an
// answer comes (the tab's first opening asks once more); rules read once stay when a later call fails.
TEST_F(SettingsTab, RulesThatCannotBeReadLeaveTheControlsDisabled) {
    struct Row {
        const char* label;
        std::optional<json> answer;  // no value: get_rules fails
    };
    const Row rows[] = {{"the call fails", std::nullopt}, {"no answer", json(nullptr)}, {"a list", json::array({1})},
                        {"a text", json("rules")}};
    bridge.set_failure("get_rules", "settings not read");
    open_page();
    with_settings([&] {
        std::size_t asked = bridge.count("get_rules");
        for (const auto& row : rows) {
            SCOPED_TRACE(row.label);
            if (row.answer) {
                bridge.set_answer("get_rules", *row.answer);
            } else {
                bridge.set_failure("get_rules", "settings not read");
            }
            run("loadRules()");
            ASSERT_TRUE(bridge.wait_for_calls("get_rules", ++asked));
            ASSERT_TRUE(wait("getComputedStyle(document.getElementById('rules_error')).display !== 'none'"));
            std::this_thread::sleep_for(100ms);  // the answer has reached the page
            const json shown = query(READ_RULES);
            EXPECT_EQ(shown.at("enabled"), 0);
            EXPECT_EQ(shown.at("unreadable"), true);
            EXPECT_EQ(query("document.getElementById('rules_error').textContent"),
                      "⚠️ 無法讀取掛機規則，這些設定暫時無法變更");
        }
        // Nothing can be saved from them: a name or hours typed and entered are not sent.
        type_and_enter("skip_channels_input", "someone");
        type_and_enter("earn_hours_input", "23:00-07:00");
        run("openCopyright()");
        ASSERT_TRUE(bridge.wait_for_calls("open_copyright", 1));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(bridge.count("set_skip_channels") + bridge.count("set_earn_hours"), 0u);

        // Rules that come later enable the controls and take the line away.
        bridge.set_answer("get_rules", rules("", "a_tv", "", "rest", ""));
        run("loadRules()");
        ASSERT_TRUE(wait("getComputedStyle(document.getElementById('rules_error')).display === 'none' &&"
                         " !document.getElementById('earn_hours_input').disabled"));
        json shown = query(READ_RULES);
        EXPECT_EQ(shown.at("enabled"), 10);
        EXPECT_EQ(shown.at("controls"), 10);
        EXPECT_EQ(shown.at("skip_channels"), json::array({"a_tv"}));

        // A later failure leaves the rules read before as they are.
        bridge.set_failure("get_rules", "gone");
        run("loadRules()");
        ASSERT_TRUE(bridge.wait_for_calls("get_rules", asked + 2));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(query(READ_RULES), shown);
    });
}

// The hours go to the host as typed (without the spaces at the ends); its answer is shown. A text it
// refuses says why under the field and stays there for the user to mend.
TEST_F(SettingsTab, HoursAreSavedOrTheirRefusalIsShownWithTheTextKept) {
    struct Row {
        const char* label;
        std::string typed;
        bool by_enter;                  // the Enter key, else the button
        std::optional<std::string> answer;  // no value: refused with `refusal`
        std::string refusal;
        json sent;
        json shown;  // READ_RULES's earn_hours and hours_error afterwards
    };
    const Row rows[] = {
        {"a window across midnight", "23:00-07:00", false, "23:00-07:00", "", "23:00-07:00",
         json::array({"23:00-07:00", nullptr})},
        {"the host's own writing of it is shown", " 8:00-12:00 ,13:00-18:00 ", true, "08:00-12:00, 13:00-18:00", "",
         "8:00-12:00 ,13:00-18:00", json::array({"08:00-12:00, 13:00-18:00", nullptr})},
        {"an hour that is not one", "25:00-01:00", false, std::nullopt, "「25:00」不是時間", "25:00-01:00",
         json::array({"25:00-01:00", "⚠️ 無法讀取的時段：「25:00」不是時間"})},
        {"a refusal without words", "08:00-08:00", true, std::nullopt, "", "08:00-08:00",
         json::array({"08:00-08:00", "⚠️ 無法讀取這個時段，沒有儲存"})},
        {"a good text after a refusal clears the line", "２３:００-07:00", false, "23:00-07:00", "", "２３:００-07:00",
         json::array({"23:00-07:00", nullptr})},
        {"empty: always", "", true, "", "", "", json::array({"", nullptr})},
    };
    bridge.set_answer("get_rules", rules("22:00-06:00", "", "", "rest", ""));
    open_page();
    with_settings([&] {
        ASSERT_TRUE(wait("document.getElementById('earn_hours_input').value === '22:00-06:00'"));
        std::size_t saves = 0;
        for (const auto& row : rows) {
            SCOPED_TRACE(row.label);
            if (row.answer) {
                bridge.set_answer("set_earn_hours", *row.answer);
            } else {
                bridge.set_failure("set_earn_hours", row.refusal);
            }
            if (row.by_enter) {
                type_and_enter("earn_hours_input", row.typed);
            } else {
                run("document.getElementById('earn_hours_input').value = " + js(row.typed));
                click("earn_hours_save");
            }
            ASSERT_TRUE(bridge.wait_for_calls("set_earn_hours", ++saves));
            EXPECT_EQ(json(bridge.calls_named("set_earn_hours").back().arguments), json::array({row.sent}));
            EXPECT_TRUE(wait("(function () { var r = " + READ_RULES + "; return r.earn_hours === " +
                             js(row.shown[0]) + " && r.hours_error === " + js(row.shown[1]) + "; })()"))
                << query(READ_RULES).dump();
        }
        // The line sits right under the field's hint, inside the tab.
        bridge.set_failure("set_earn_hours", "x");
        click("earn_hours_save");
        ASSERT_TRUE(wait("!document.getElementById('earn_hours_error').hidden"));
        EXPECT_EQ(query("(function () { var hint = document.querySelector('#sec-settings .field-hint').getBoundingClientRect();"
                        " var line = document.getElementById('earn_hours_error').getBoundingClientRect();"
                        " return line.top >= hint.bottom && line.top - hint.bottom < 12 && line.height > 0; })()"),
                  true);
    });
}

// Each list of names: a name typed and added with "＋" or Enter, a chip taken away with its ×; every
// change is saved at once with the names in their order, and the host's answer is what is shown.
TEST_F(SettingsTab, NameChipsAddAndRemoveAndSaveEachChange) {
    struct ListCase {
        std::string key;
        std::string operation;
    };
    const ListCase lists[] = {{"skip_channels", "set_skip_channels"},
                              {"skip_drops", "set_skip_drops"},
                              {"idle_channels", "set_idle_channels"}};
    struct Step {
        const char* label;
        std::string action;  // "add:<text>" (the button), "enter:<text>", "remove:<name>"
        std::optional<std::string> answer;  // the host's answer; no value: refused
        json sent;  // the text sent, null when nothing is sent
        json chips;
        json error;  // the list's line, null when hidden
    };
    const Step steps[] = {
        {"add with the button", "add:alpha_tv", "first_tv, alpha_tv", "first_tv, alpha_tv",
         json::array({"first_tv", "alpha_tv"}), nullptr},
        {"add two by Enter, separated by a comma", "enter: beta , gamma ", "first_tv, alpha_tv, beta, gamma",
         "first_tv, alpha_tv, beta, gamma", json::array({"first_tv", "alpha_tv", "beta", "gamma"}), nullptr},
        {"a name already there under the folding", "add:ＡＬＰＨＡ_TV", "unused", nullptr,
         json::array({"first_tv", "alpha_tv", "beta", "gamma"}), nullptr},
        {"a blank name", "enter:   ", "unused", nullptr, json::array({"first_tv", "alpha_tv", "beta", "gamma"}), nullptr},
        {"remove a chip", "remove:beta", "first_tv, alpha_tv, gamma", "first_tv, alpha_tv, gamma",
         json::array({"first_tv", "alpha_tv", "gamma"}), nullptr},
        {"the host's answer is shown", "add:<b>Delta</b>", "first_tv, alpha_tv, gamma, delta",
         "first_tv, alpha_tv, gamma, <b>Delta</b>", json::array({"first_tv", "alpha_tv", "gamma", "delta"}), nullptr},
        {"a refused save puts the names back", "remove:first_tv", std::nullopt, "alpha_tv, gamma, delta",
         json::array({"first_tv", "alpha_tv", "gamma", "delta"}), "⚠️ 無法儲存：cannot write"},
        {"the next save takes the line away", "remove:delta", "first_tv, alpha_tv, gamma", "first_tv, alpha_tv, gamma",
         json::array({"first_tv", "alpha_tv", "gamma"}), nullptr},
        {"the last chip removed", "remove:first_tv", "alpha_tv, gamma", "alpha_tv, gamma",
         json::array({"alpha_tv", "gamma"}), nullptr},
    };
    bridge.set_answer("get_rules", rules("", "first_tv", "first_tv", "points", "first_tv"));
    open_page();
    with_settings([&] {
        for (const auto& list : lists) {
            SCOPED_TRACE(list.key);
            const std::string read_chips = "Array.from(document.querySelectorAll('#" + list.key +
                                           "_chips .name-chip-text')).map(function (t) { return t.textContent; })";
            const std::string read_error = "(function () { var e = document.getElementById('" + list.key +
                                           "_error'); return e.hidden ? null : e.textContent; })()";
            ASSERT_TRUE(wait(read_chips + ".join() === 'first_tv'"));
            for (const auto& step : steps) {
                SCOPED_TRACE(step.label);
                const std::size_t before = bridge.count(list.operation);
                if (step.answer) {
                    bridge.set_answer(list.operation, *step.answer);
                } else {
                    bridge.set_failure(list.operation, "cannot write");
                }
                const auto colon = step.action.find(':');
                const std::string kind = step.action.substr(0, colon);
                const std::string text = step.action.substr(colon + 1);
                if (kind == "add") {
                    run("document.getElementById('" + list.key + "_input').value = " + js(text));
                    click(list.key + "_add");
                } else if (kind == "enter") {
                    type_and_enter(list.key + "_input", text);
                } else {
                    run("Array.from(document.querySelectorAll('#" + list.key + "_chips .name-chip')).filter("
                        "function (chip) { return chip.querySelector('.name-chip-text').textContent === " + js(text) +
                        "; })[0].querySelector('button.name-chip-remove').click()");
                }
                if (step.sent.is_null()) {
                    run("openCopyright()");
                    ASSERT_TRUE(bridge.wait_for_calls("open_copyright", 1));
                    std::this_thread::sleep_for(100ms);
                    EXPECT_EQ(bridge.count(list.operation), before);
                } else {
                    ASSERT_TRUE(bridge.wait_for_calls(list.operation, before + 1));
                    EXPECT_EQ(json(bridge.calls_named(list.operation).back().arguments), json::array({step.sent}));
                }
                EXPECT_TRUE(wait("JSON.stringify(" + read_chips + ") === " + js(step.chips.dump()) + " && " +
                                 read_error + " === " + js(step.error)))
                    << query(read_chips).dump() << " " << query(read_error).dump();
                EXPECT_EQ(query("document.getElementById('" + list.key + "_input').value"), "");
            }
            EXPECT_EQ(query("document.querySelectorAll('#sec-settings b').length"), 0) << "names stay text";
        }
        // The three lists are apart: each change went to its own operation only.
        EXPECT_EQ(bridge.count("set_skip_channels"), bridge.count("set_skip_drops"));
        EXPECT_EQ(bridge.count("set_skip_channels"), bridge.count("set_idle_channels"));
    });
}

// Changes made one after another before the host answers end as the last of them: an earlier answer
// does not bring back the chips it saved.
TEST_F(SettingsTab, QuickChangesEndAsTheLastOfThem) {
    open_page();
    with_settings([&] {
        // The host's answers wait until the test lets them go.
        run("window.pendingSaves = []; var hostCall = callHost; callHost = function (operation, args) {"
            " if (operation !== 'set_skip_drops') return hostCall(operation, args);"
            " return new Promise(function (resolve) { window.pendingSaves.push(function () { resolve(args[0]); }); }); }");
        run("var f = document.getElementById('skip_drops_input'); f.value = 'One'; document.getElementById('skip_drops_add').click();"
            " f.value = 'Two'; document.getElementById('skip_drops_add').click()");
        // The first save's answer comes, then the second's.
        run("window.pendingSaves[0]()");
        std::this_thread::sleep_for(100ms);
        const std::string read_chips =
            "Array.from(document.querySelectorAll('#skip_drops_chips .name-chip-text')).map(function (t) { return t.textContent; })";
        EXPECT_EQ(query(read_chips), json::array({"One", "Two"}));
        run("window.pendingSaves[1]()");
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(query(read_chips), json::array({"One", "Two"}));
    });
}

// "無掉寶可賺時": the choice goes to the host and shows its answer; the channels to earn points on are
// asked for only while "看台賺點數" is chosen.
TEST_F(SettingsTab, IdleChannelsAreAskedForOnlyWhileEarningPointsIsChosen) {
    struct Row {
        const char* label;
        std::string chosen;
        std::optional<std::string> answer;  // no value: refused
        std::string shown;
        bool row_shown;
    };
    const Row rows[] = {
        {"points", "points", "points", "points", true},
        {"back to rest", "rest", "rest", "rest", false},
        {"the host keeps rest", "points", "rest", "rest", false},
        {"points again", "points", "points", "points", true},
        {"a refusal goes back", "rest", std::nullopt, "points", true},
        {"an answer the choice does not offer leaves it", "rest", "sideways", "rest", false},
    };
    open_page();
    with_settings([&] {
        EXPECT_EQ(query(READ_RULES).at("when_idle"), "rest");
        EXPECT_EQ(query(READ_RULES).at("idle_row_shown"), false);
        std::size_t sent = 0;
        for (const auto& row : rows) {
            SCOPED_TRACE(row.label);
            if (row.answer) {
                bridge.set_answer("set_when_idle", *row.answer);
            } else {
                bridge.set_failure("set_when_idle", "no");
            }
            run("var idle = document.getElementById('when_idle_select'); idle.value = " + js(row.chosen) +
                "; idle.dispatchEvent(new Event('change'))");
            ASSERT_TRUE(bridge.wait_for_calls("set_when_idle", ++sent));
            EXPECT_EQ(json(bridge.calls_named("set_when_idle").back().arguments), json::array({row.chosen}));
            EXPECT_TRUE(wait("(function () { var r = " + READ_RULES + "; return r.when_idle === " + js(row.shown) +
                             " && r.idle_row_shown === " + (row.row_shown ? "true" : "false") + "; })()"))
                << query(READ_RULES).dump();
        }
    });
}

const std::string READ_PAUSE = R"((function () {
  var button = document.getElementById('pause_all');
  var note = document.getElementById('pause_note');
  return [button.textContent, getComputedStyle(note).display !== 'none', note.textContent,
          !!button.closest('#sec-status .channel-panel')];
})())";

json pause_view(bool paused) {
    return json::array({paused ? "繼續" : "暫停", paused, "⏸️ 已暫停", true});
}

// The pause of every account: its button on the status tab asks the host for the other state and shows
// the answer; the host tells the page of a pause made elsewhere (the tray) through updatePaused.
TEST_F(PanelPage, PauseButtonShowsWhatTheHostAnswersAndFollowsTheTray) {
    json state = PageBridge::default_state();
    state["paused"] = true;
    bridge.set_answer("get_rules", rules("", "", "", "rest", "", true));
    open_page(state);
    with_page([&] {
        // The rules' answer has come too (the host answers in order; the poll comes after it).
        ASSERT_TRUE(bridge.wait_for_calls("get_rules", 1));
        poll_once();
        EXPECT_EQ(query(READ_PAUSE), pause_view(true)) << "kept across a restart";

        struct Step {
            const char* label;
            std::string action;  // "click", or a call of updatePaused
            std::optional<json> answer;  // set_paused's; no value: refused
            json sent;  // null: nothing sent
            bool paused_after;
        };
        const Step steps[] = {
            {"resume", "click", json(false), json::array({false}), false},
            {"pause", "click", json(true), json::array({true}), true},
            {"the host keeps it paused", "click", json(true), json::array({false}), true},
            {"a refusal changes nothing", "click", std::nullopt, json::array({false}), true},
            {"the tray resumes", "updatePaused(false)", std::nullopt, nullptr, false},
            {"a value that is not a state is ignored", "updatePaused('yes')", std::nullopt, nullptr, false},
            {"the tray pauses", "updatePaused(true)", std::nullopt, nullptr, true},
            {"then the button resumes", "click", json(false), json::array({false}), false},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.label);
            const std::size_t before = bridge.count("set_paused");
            if (step.answer) {
                bridge.set_answer("set_paused", *step.answer);
            } else {
                bridge.set_failure("set_paused", "cannot save");
            }
            if (step.action == "click") {
                run("document.getElementById('pause_all').click()");
                ASSERT_TRUE(bridge.wait_for_calls("set_paused", before + 1));
                EXPECT_EQ(json(bridge.calls_named("set_paused").back().arguments), step.sent);
                ASSERT_TRUE(wait("!document.getElementById('pause_all').disabled"));
            } else {
                run(step.action);
                EXPECT_EQ(bridge.count("set_paused"), before);
            }
            EXPECT_EQ(query(READ_PAUSE), pause_view(step.paused_after));
        }

        // A poll that brings the pause shows it too.
        json polled = PageBridge::default_state();
        polled["paused"] = true;
        bridge.set_answer("get_initial_state", polled);
        poll_once();
        EXPECT_EQ(query(READ_PAUSE), pause_view(true));
    });
}

// A state without the pause: the rules say it.
TEST_F(PanelPage, PauseComesFromTheRulesWhenTheStateDoesNotHoldIt) {
    json state = PageBridge::default_state();
    state.erase("paused");
    bridge.set_answer("get_rules", rules("", "", "", "rest", "", true));
    open_page(state);
    with_page([&] {
        EXPECT_TRUE(wait("document.getElementById('pause_all').textContent === '繼續'"));
        EXPECT_EQ(query(READ_PAUSE), pause_view(true));
    });
}

// Drops the worker does not go for, on the campaigns tab: skipped ones greyed and marked, those given
// for a subscription marked; a campaign whose drops left are all skipped greyed and marked.
TEST_F(PanelPage, CampaignsMarkSkippedDropsAndThoseThatNeedASubscription) {
    const std::string read = R"((function () {
      var card = document.querySelector('#campaigns_list .campaign-item');
      var mark = card.querySelector(':scope > .campaign-mark');
      return {
        card: [card.classList.contains('skipped'), mark ? mark.textContent : null,
               card.querySelector('.campaign-title').textContent, Number(getComputedStyle(card).opacity) < 1],
        drops: Array.from(card.querySelectorAll('.campaign-drop')).map(function (row) {
          return [row.querySelector('.campaign-drop-name').textContent, row.classList.contains('skipped'),
                  Array.from(row.querySelectorAll('.campaign-mark')).map(function (m) { return m.textContent; })];
        })
      };
    })())";
    auto with = [](json item, const json& extra) {
        item.update(extra);
        return item;
    };
    struct Row {
        const char* label;
        json campaign_extra;
        json drop_extra;
        json card;
        json drop_row;
    };
    const Row rows[] = {
        {"neither", json::object(), json::object(), json::array({false, nullptr, "Arena", false}),
         json::array({"Hat", false, json::array()})},
        {"a skipped drop", json::object(), {{"skipped", true}}, json::array({false, nullptr, "Arena", false}),
         json::array({"Hat", true, json::array({"已略過"})})},
        {"a drop for subscribers", json::object(), {{"needs_subscription", true}},
         json::array({false, nullptr, "Arena", false}), json::array({"Hat", false, json::array({"需訂閱"})})},
        {"both", json::object(), {{"needs_subscription", true}, {"skipped", true}},
         json::array({false, nullptr, "Arena", false}), json::array({"Hat", true, json::array({"需訂閱", "已略過"})})},
        {"a skipped campaign", {{"skipped", true}}, {{"skipped", true}}, json::array({true, "已略過", "Arena", true}),
         json::array({"Hat", true, json::array({"已略過"})})},
        {"flags that are not true", {{"skipped", "yes"}}, {{"skipped", 1}, {"needs_subscription", "true"}},
         json::array({false, nullptr, "Arena", false}), json::array({"Hat", false, json::array()})},
    };
    open_page();
    with_page([&] {
        run("switchTab('campaigns')");
        for (const auto& row : rows) {
            SCOPED_TRACE(row.label);
            const json drops = json::array({with(campaign_drop("Hat", 0, 60), row.drop_extra), campaign_drop("Cape", 0, 30)});
            run("updateCampaigns(" +
                js(json::array({campaign(HEARTHSTONE, true, "Arena", with({{"drops", drops}}, row.campaign_extra))})) + ")");
            const json shown = query(read);
            EXPECT_EQ(shown.at("card"), row.card);
            EXPECT_EQ(shown.at("drops"), json::array({row.drop_row, json::array({"Cape", false, json::array()})}));
        }
        // The campaign's title and drops read as before: the marks are apart from them.
        EXPECT_EQ(query(READ_CAMPAIGN_GROUPS), json::array({group(HEARTHSTONE, "目標遊戲", {"Arena"})}));
        run("updateCampaigns(" + js(json::array({campaign(HEARTHSTONE, true, "Arena",
                                                          {{"skipped", true},
                                                           {"drops", json::array({with(campaign_drop("Hat", 5, 60),
                                                                                       {{"skipped", true}})})}})})) + ")");
        EXPECT_EQ(query(READ_CAMPAIGN_CARD).at("drops"), json::array({json::array({nullptr, "Hat", "5 / 60 分鐘", nullptr})}));
        // The campaign's mark sits on the title's line, at the card's right.
        EXPECT_EQ(query("(function () { var card = document.querySelector('#campaigns_list .campaign-item');"
                        " var mark = card.querySelector(':scope > .campaign-mark').getBoundingClientRect();"
                        " var title = card.querySelector('.campaign-title').getBoundingClientRect();"
                        " var box = card.getBoundingClientRect();"
                        " return [mark.top < title.bottom && mark.bottom > title.top, box.right - mark.right < 16,"
                        " mark.left >= title.left]; })()"),
                  json::array({true, true, true}));
    });
}

// At the window's smallest size (750x600) the status tab holds everything: the target games' chips are
// all in sight without scrolling, beside the pause and the channel.
TEST_F(PanelPage, StatusTabHoldsItsGamesAtTheSmallestWindow) {
    bridge.set_answer("get_initial_state", screenshot_state("", "", ""));
    platform::WindowOptions options;
    options.title = "Lumbrake";
    options.html = page::html_content;
    options.bridge = &bridge;
    options.width = 750;
    options.height = 600;
    window = harness.create_window(options);
    with_page([&] {
        EXPECT_EQ(query(R"((function () {
              var box = document.getElementById('games_checkboxes');
              var area = box.getBoundingClientRect();
              var chips = Array.from(box.children);
              return [chips.length, box.scrollHeight <= box.clientHeight + 0.5,
                      chips.every(function (chip) { var r = chip.getBoundingClientRect();
                                                    return r.top >= area.top - 0.5 && r.bottom <= area.bottom + 0.5; }),
                      document.getElementById('pause_all').getBoundingClientRect().height > 0];
            })())"),
                  json::array({3, true, true, true}));
    });
}

class PanelScreenshot : public PanelPage {
protected:
    void take(json state, const std::string& tab, const std::string& file, int height = 600) {
        bridge.set_answer("get_images", {{"logo", svg_data(LOGO_DRAWING)}, {"copyright", svg_data(NOTICE_DRAWING)}});
        bridge.set_answer("get_initial_state", std::move(state));
        platform::WindowOptions options;
        options.title = "Lumbrake";
        options.html = page::html_content;
        options.bridge = &bridge;
        options.width = 750;
        options.height = height;
        options.background_color = "#1e1e1e";
        window = harness.create_window(options);
        with_page([&] {
            run("switchTab(" + js(tab) + ")");
            ASSERT_TRUE(wait("Array.from(document.images).every(function (image) {"
                             " return image.hidden || (image.complete && image.naturalWidth > 0); })"));
            std::this_thread::sleep_for(1500ms);  // the section's fade-in and the fonts
            const std::string target = std::string(LUMBRAKE_SOURCE_DIR) + "/docs/" + file;
            ASSERT_EQ(std::system(("import -window Lumbrake '" + target + "'").c_str()), 0);
        });
    }
};

TEST_F(PanelScreenshot, DISABLED_StatusTab) {
    take(screenshot_state(svg_data(CARD_BACK_DRAWING), svg_data(PORTRAIT_DRAWING), svg_data(HAT_DRAWING)), "status",
         "panel.png");
}

// Two accounts: the chips above the tabs, the second one's sign-in still to come.
TEST_F(PanelScreenshot, DISABLED_StatusTabWithTwoAccounts) {
    json state = screenshot_state(svg_data(CARD_BACK_DRAWING), svg_data(PORTRAIT_DRAWING), svg_data(HAT_DRAWING));
    state["accounts"] = json::array({
        {{"id", "main"}, {"name", "Pellagon"}, {"state", "掉寶中：hearth_tavern_tv"}, {"paused", false}, {"selected", true}},
        {{"id", "a1"}, {"name", "Pellagon_jr"}, {"state", "掉寶中：klei_official"}, {"paused", false}, {"selected", false}},
        {{"id", "a2"}, {"name", "帳號 3"}, {"state", "需要登入"}, {"paused", false}, {"selected", false}}});
    take(state, "status", "accounts.png", 640);
}

json with_members(json item, const json& extra) {
    item.update(extra);
    return item;
}

// The campaigns' pictures come over http, as Twitch's do.
TEST_F(PanelScreenshot, DISABLED_CampaignsTab) {
    testing::LoopbackServer server;
    server.set_get_handler([](const testing::ReceivedRequest& request) {
        const std::string& drawing = request.path == "/card_back.svg" ? CARD_BACK_DRAWING
                                     : request.path == "/portrait.svg" ? PORTRAIT_DRAWING
                                                                       : HAT_DRAWING;
        return testing::Reply(200, drawing, "image/svg+xml");
    });
    const std::string web = server.base_url();
    const json state = screenshot_state(web + "/card_back.svg", web + "/portrait.svg", web + "/hat.svg");
    bridge.set_answer("get_game_order", "list");
    bridge.set_answer("get_campaigns", json::array({
        campaign(HEARTHSTONE, true, "金色酒館慶典",
                 {{"end", "2027-01-10T15:59:00Z"},
                  {"drops", json::array({campaign_drop("金色酒館卡背", 45, 60, web + "/card_back.svg"),
                                         campaign_drop("旅店老闆頭像", 36, 120, web + "/portrait.svg"),
                                         with_members(campaign_drop("訂閱者卡背", 0, 0, web + "/card_back.svg"),
                                                      {{"needs_subscription", true}})})}}),
        campaign(HEARTHSTONE, true, "競技場挑戰",
                 {{"end", "2026-12-18T03:00:00Z"}, {"connected", false}, {"can_finish", false},
                  {"link", "https://www.example.test/connect"},
                  {"drops", json::array({campaign_drop("競技場卡背", 0, 240, web + "/card_back.svg")})}}),
        // Its one drop left is the second copy of a hat the user skips.
        campaign(STARDEW, true, "Junimo Week",
                 {{"end", "2026-12-31T23:59:00Z"}, {"channels", {"stardew_official", "junimo_tv"}}, {"skipped", true},
                  {"drops", json::array({campaign_drop("Junimo Hat", 120, 120, web + "/hat.svg", true),
                                         with_members(campaign_drop("Junimo Hat II", 0, 60, web + "/hat.svg"),
                                                      {{"skipped", true}})})}}),
        campaign(TERRARIA, false, "Journey's End",
                 {{"upcoming", true}, {"start", "2026-12-20T17:00:00Z"}, {"end", "2027-01-03T17:00:00Z"},
                  {"drops", json::array({campaign_drop("Pickaxe Skin", 0, 90, web + "/hat.svg")})}}),
    }));
    take(state, "campaigns", "campaigns.png", 780);
}

// The settings tab with the user's rules: hours at night and at noon, names skipped, points earned on
// two channels while there is nothing to earn.
TEST_F(PanelScreenshot, DISABLED_SettingsTab) {
    bridge.set_answer("get_rules", rules("23:00-07:00, 12:00-13:30", "loud_streamer, region_locked_tv",
                                         "限定地區頭像, Second Copy Skin", "points", "cozy_hearth_tv, klei_official"));
    bridge.set_answer("get_game_order", "list");
    bridge.set_answer("get_webhook", "https://discord.com/…");
    take(screenshot_state(svg_data(CARD_BACK_DRAWING), svg_data(PORTRAIT_DRAWING), svg_data(HAT_DRAWING)), "settings",
         "settings.png");
}

// The status tab in English, with a log of English lines.
TEST_F(PanelScreenshot, DISABLED_StatusTabInEnglish) {
    json state = screenshot_state(svg_data(CARD_BACK_DRAWING), svg_data(PORTRAIT_DRAWING), svg_data(HAT_DRAWING));
    state["language"] = "en";
    state["texts"] = page_texts(Language::en);
    take(state, "status", "panel-en.png");
}

}  // namespace
}  // namespace lumbrake
