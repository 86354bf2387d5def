// The control panel in its two languages, in the real engine: the page is loaded from the embedded
// text with English's table from the program's own catalogue, and every check reads the page's DOM.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/bridge/page/html_content.h"
#include "model/language/page_texts.h"
#include "tests/support/engine_harness.h"
#include "tests/support/page_bridge.h"

namespace lumbrake {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::EngineHarness;
using testing::PageBridge;

// Twitch's own names, in Chinese: the page shows them as Twitch wrote them, in either language.
const std::string GAME = "爐石戰記";
const std::string CHANNEL = "阿明的實況";
const std::string REWARD = "金色卡背";
const std::string CAMPAIGN = "金色酒館慶典";
const std::string USER = "小明";
const json TWITCH_NAMES = json::array({GAME, CHANNEL, REWARD, CAMPAIGN, USER});

const std::string LINK = "https://www.example.test/connect/blizzard";

// A value written as a script literal (ASCII only, so any text survives the trip).
std::string js(const json& value) {
    return value.dump(-1, ' ', true);
}

json with(json item, const json& extra) {
    item.update(extra);
    return item;
}

json drop(const std::string& game, const std::string& name, int pct, int cur, int req) {
    return {{"game", game}, {"name", name}, {"pct", pct}, {"cur", cur}, {"req", req}, {"image", ""}};
}

json campaign(const std::string& game, bool target, const std::string& name, const json& extra = json::object()) {
    return with({{"id", name},          {"name", name},          {"game", game},        {"target", target},
                 {"status", "ACTIVE"},  {"start", ""},           {"end", ""},           {"upcoming", false},
                 {"connected", true},   {"link", ""},            {"can_finish", true},  {"earnable", target},
                 {"channels", json::array()}, {"drops", json::array()}},
                extra);
}

json campaign_drop(const std::string& name, int cur, int req, const json& extra = json::object()) {
    return with({{"id", name}, {"name", name}, {"image", ""}, {"cur", cur}, {"req", req}, {"claimed", false}},
                extra);
}

// The panel of a signed-in user with two accounts, one of them paused, in the language whose host texts
// (the channel's note, the accounts' states, the log) are given: every view has something to say.
json full_state(const std::string& language, const json& host_texts) {
    json state = PageBridge::default_state();
    state["language"] = language;
    state["texts"] = language == "en" ? json(page_texts(Language::en)) : json::object();
    state["offer_english"] = false;
    state["channel"] = CHANNEL;
    state["game_tag"] = GAME;
    state["channel_note"] = host_texts.at("note");
    state["drops"] = json::array({
        with(drop(GAME, REWARD, 41, 25, 60), {{"connected", false}, {"link", LINK}}),
        with(drop(GAME, "Arena Card Back", 10, 6, 60), {{"can_finish", false}}),
        with(drop("Terraria", "Pickaxe", 0, 0, 120), {{"watched", false}}),
        drop("Terraria", "Helmet", 50, 30, 60),
        drop("Stardew Valley", "Hat", 100, 30, 30)});
    state["logs"] = host_texts.at("logs");
    state["target_games"] = GAME + ", Terraria";
    state["paused"] = true;
    state["accounts"] = json::array({
        {{"id", "main"}, {"name", USER}, {"state", host_texts.at("earning")}, {"paused", false}, {"selected", true}},
        {{"id", "a1"}, {"name", "second_viewer"}, {"state", host_texts.at("signing_in")}, {"paused", true},
         {"selected", false}}});
    return state;
}

const json ENGLISH_HOST_TEXTS = {
    {"note", "The page stopped answering and was loaded again"},
    {"earning", "Earning: " + CHANNEL},
    {"signing_in", "Needs a sign-in"},
    {"logs", json::array({"[10:00:01] ✅ Signed in.", "[10:00:02] 🔎 Looking for live channels of [" + GAME + "]...",
                          "[10:00:03] 🔄 Going to channel " + CHANNEL})}};
const json CHINESE_HOST_TEXTS = {
    {"note", "網頁沒有回應，已重新載入"},
    {"earning", "掉寶中：" + CHANNEL},
    {"signing_in", "需要登入"},
    {"logs", json::array({"[10:00:01] ✅ 已確認登入！", "[10:00:02] 🔎 正在搜尋 [" + GAME + "] 的直播頻道..."})}};

// Every campaign card and mark the tab can show.
json all_campaigns() {
    return json::array({
        campaign(GAME, true, CAMPAIGN,
                 {{"end", "2027-01-10T15:59:00Z"}, {"connected", false}, {"can_finish", false}, {"link", LINK},
                  {"channels", {CHANNEL, "other_tv"}},
                  {"drops", json::array({campaign_drop(REWARD, 45, 60, {{"claimed", true}}),
                                         campaign_drop("Subscriber Back", 0, 0, {{"needs_subscription", true}}),
                                         campaign_drop("Second Copy", 0, 60, {{"skipped", true}})})}}),
        campaign("Terraria", false, "Journey's End",
                 {{"upcoming", true}, {"start", "2026-12-20T17:00:00Z"}, {"end", "2027-01-03T17:00:00Z"},
                  {"skipped", true}, {"drops", json::array({campaign_drop("Pickaxe Skin", 0, 90)})}}),
        campaign("Game, With Comma", false, "Comma Week"),
        campaign("", false, "Prime Reward"),
    });
}

json all_rules() {
    return {{"earn_hours", "23:00-07:00"}, {"paused", true},          {"skip_channels", CHANNEL + ", loud_tv"},
            {"skip_drops", REWARD},        {"when_idle", "points"},   {"idle_channels", "cozy_tv"}};
}

// Everything the page says: the text of each tab as it is drawn, every text of the body (also the
// hidden ones: warnings, the confirmation, options) and every title, placeholder and alt text.
const std::string READ_PAGE_TEXTS = R"((function () {
  var shown = document.querySelector('.section.active').id.replace('sec-', '');
  var tabs = ['status', 'campaigns', 'logs', 'settings'].map(function (tab) {
    switchTab(tab);
    return document.body.innerText;
  });
  switchTab(shown);
  var nodes = [];
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (var node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.parentElement.closest('script, style') && node.nodeValue.trim() !== '') nodes.push(node.nodeValue);
  }
  var attributes = [];
  document.body.querySelectorAll('*').forEach(function (element) {
    ['title', 'placeholder', 'alt'].forEach(function (name) {
      if (element.hasAttribute(name)) attributes.push(name + '=' + element.getAttribute(name));
    });
  });
  return { tabs: tabs, nodes: nodes, attributes: attributes, lang: document.documentElement.lang };
})())";

// The texts of READ_PAGE_TEXTS that hold a CJK character (Han, kana, Hangul, CJK punctuation,
// fullwidth forms) once the texts `kept` (Twitch's names, and texts the host made) are taken out.
std::string cjk_left_in(const std::string& texts, const json& kept = TWITCH_NAMES) {
    return "(function () { var read = " + texts + "; var names = " + js(kept) +
           R"(;
  var cjk = /[\u1100-\u11FF\u2E80-\u9FFF\uA960-\uA97F\uAC00-\uD7FF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFFEF\u{20000}-\u{3FFFF}]/u;
  return read.tabs.concat(read.nodes, read.attributes).filter(function (text) {
    names.forEach(function (name) { text = text.split(name).join(''); });
    return cjk.test(text);
  });
})())";
}

class PanelLanguage : public ::testing::Test {
protected:
    void open_page(json state) {
        bridge.set_answer("get_initial_state", std::move(state));
        bridge.set_answer("get_campaigns", all_campaigns());
        bridge.set_answer("get_rules", all_rules());
        platform::WindowOptions options;
        options.title = "Lumbrake";
        options.html = page::html_content;
        options.bridge = &bridge;
        options.width = 1000;
        options.height = 700;
        window = harness.create_window(options);
    }

    // Runs `body` on the status tab once the page has applied its first state, shown the campaigns and
    // the rules (read again by the settings tab's first opening), and drawn its cards again at 14:00
    // local time.
    void with_page(const std::function<void()>& body) {
        harness.run([&] {
            ASSERT_TRUE(wait("document.querySelectorAll('#games_checkboxes > label').length > 0"))
                << "the page never applied its initial state";
            ASSERT_TRUE(wait("document.querySelectorAll('#campaigns_list .campaign-item').length === 4"));
            ASSERT_TRUE(wait("document.getElementById('earn_hours_input').value === '23:00-07:00'"));
            bridge.set_answer("get_rules", with(all_rules(), {{"earn_hours", "22:00-06:00"}}));
            run("switchTab('settings')");
            ASSERT_TRUE(wait("document.getElementById('earn_hours_input').value === '22:00-06:00'"));
            run("switchTab('status')");
            run("Date.now = function () { return new Date(2026, 0, 5, 14, 0, 0).getTime(); }; updateDrops(dropsShown)");
            body();
        });
    }

    json query(const std::string& expression) {
        auto value = window->run_script("JSON.stringify(" + expression + ")");
        if (!value || !value->is_string()) return nullptr;
        return json::parse(value->get<std::string>());
    }

    void run(const std::string& statement) { window->run_script(statement + ";\nnull"); }

    bool wait(const std::string& condition, std::chrono::milliseconds timeout = 30000ms) {
        return EngineHarness::wait_until(*window, condition, timeout);
    }

    // The hours refused with the host's words, so that the settings tab shows a warning of the page's.
    void refuse_hours(const std::string& words) {
        bridge.set_failure("set_earn_hours", words);
        run("document.getElementById('earn_hours_input').value = '25:00-01:00';"
            " document.getElementById('earn_hours_save').click()");
        ASSERT_TRUE(wait("!document.getElementById('earn_hours_error').hidden"));
    }

    void choose_language(const std::string& code) {
        run("var choice = document.getElementById('language_select'); choice.value = " + js(code) +
            "; choice.dispatchEvent(new Event('change'))");
    }

    PageBridge bridge;  // outlives the windows
    EngineHarness harness;
    std::shared_ptr<platform::WebWindow> window;
};

// In English nothing on the page is Chinese but Twitch's own names, which stay as Twitch wrote them,
// also inside the page's English texts.
TEST_F(PanelLanguage, EnglishPageHoldsNoChineseButTwitchsNames) {
    open_page(full_state("en", ENGLISH_HOST_TEXTS));
    with_page([&] {
        refuse_hours("\"25:00\" is not a time");
        EXPECT_EQ(query("document.documentElement.lang"), "en");
        EXPECT_EQ(query("document.getElementById('english_offer')"), nullptr);
        EXPECT_EQ(query(cjk_left_in(READ_PAGE_TEXTS)), json::array());

        // Twitch's names as given, in the views and in the texts that hold them.
        EXPECT_EQ(query("[document.querySelector('#current_channel_container .channel-highlight').textContent,"
                        " document.querySelector('#current_channel_container .game-tag-label').textContent,"
                        " document.querySelector('#drops_list .drop-title').textContent,"
                        " document.querySelector('#campaigns_list .campaign-game').textContent,"
                        " document.querySelector('#campaigns_list .campaign-title').textContent,"
                        " document.querySelector('#campaigns_list .campaign-drop-name').textContent,"
                        " document.querySelector('#account_chips .account-name').textContent]"),
                  json::array({CHANNEL, GAME, "[" + GAME + "] " + REWARD, GAME, CAMPAIGN, REWARD, USER}));
        EXPECT_EQ(query("Array.from(document.querySelectorAll('#games_checkboxes > label')).map(function (chip) {"
                        " return chip.textContent; })"),
                  json::array({"Hearthstone", "Don't Starve Together", GAME, "Terraria"}));
        EXPECT_EQ(query("Array.from(document.querySelectorAll('#skip_channels_chips .name-chip-text')).map("
                        "function (chip) { return chip.textContent; })"),
                  json::array({CHANNEL, "loud_tv"}));
        EXPECT_EQ(query("Array.from(document.querySelectorAll('#campaigns_list .campaign-note')).map(function (note) {"
                        " return note.textContent; })[2]"),
                  "Only on these channels: " + CHANNEL + ", other_tv");
        EXPECT_EQ(query("Array.from(document.getElementById('sys_logs').children).map(function (line) {"
                        " return line.textContent; })"),
                  ENGLISH_HOST_TEXTS.at("logs"));
        // The page's texts with values: the numbers where the English puts them.
        EXPECT_EQ(query("Array.from(document.querySelector('#drops_list .drop-item:nth-child(3) .drop-progress-text')"
                        ".children).map(function (part) { return part.textContent; })"),
                  json::array({"Progress: 0%", "120 min left", "0 / 120 min"}));
        EXPECT_EQ(query("document.getElementById('earn_hours_error').textContent"),
                  "⚠️ Hours not understood: \"25:00\" is not a time");
    });
}

// A switch to English and back draws every view again from what it last showed: back in Chinese the
// page reads as it did before, while the log and the host's texts stay as they were written.
TEST_F(PanelLanguage, SwitchingToEnglishAndBackRedrawsEveryView) {
    open_page(full_state("zh-TW", CHINESE_HOST_TEXTS));
    with_page([&] {
        refuse_hours("「25:00」不是時間");
        run("switchTab('settings')");
        const json before = query(READ_PAGE_TEXTS);
        EXPECT_EQ(before.at("lang"), "zh-Hant-TW");
        EXPECT_NE(query(cjk_left_in(READ_PAGE_TEXTS)), json::array()) << "the page speaks Chinese";

        bridge.set_answer("set_language", {{"language", "en"}, {"texts", page_texts(Language::en)}});
        choose_language("en");
        ASSERT_TRUE(wait("document.documentElement.lang === 'en'"));
        EXPECT_EQ(json(bridge.calls_named("set_language").at(0).arguments), json::array({"en"}));
        const json english = query(READ_PAGE_TEXTS);
        // Nothing Chinese is left but Twitch's names and the host's texts.
        json kept = CHINESE_HOST_TEXTS.at("logs");
        for (const char* text : {"note", "earning", "signing_in"}) kept.push_back(CHINESE_HOST_TEXTS.at(text));
        kept.push_back("「25:00」不是時間");
        for (const auto& name : TWITCH_NAMES) kept.push_back(name);
        EXPECT_EQ(query(cjk_left_in(READ_PAGE_TEXTS, kept)), json::array());
        EXPECT_EQ(query("['btn-status', 'pause_all', 'account_pause'].map(function (id) {"
                        " return document.getElementById(id).textContent; })"),
                  json::array({"Status", "Resume", "Pause"}));
        EXPECT_EQ(query("[document.getElementById('pause_all').title, document.getElementById('language_select').value,"
                        " document.getElementById('earn_hours_error').textContent]"),
                  json::array({"Resume earning on every account", "en", "⚠️ Hours not understood: 「25:00」不是時間"}));
        // What is left in Chinese: the host's texts (note, account states, log, the hours' refusal).
        const std::string note = CHINESE_HOST_TEXTS.at("note");
        EXPECT_EQ(query("Array.from(document.getElementById('sys_logs').children).map(function (line) {"
                        " return line.textContent; })"),
                  CHINESE_HOST_TEXTS.at("logs"));
        EXPECT_EQ(query("document.querySelector('#current_channel_container .channel-note').textContent"), note);

        bridge.set_answer("set_language", {{"language", "zh-TW"}, {"texts", json::object()}});
        choose_language("zh-TW");
        ASSERT_TRUE(wait("document.documentElement.lang === 'zh-Hant-TW'"));
        const json after = query(READ_PAGE_TEXTS);
        EXPECT_EQ(after, before);
        EXPECT_NE(english.at("tabs"), before.at("tabs"));
        EXPECT_NE(english.at("attributes"), before.at("attributes"));
        EXPECT_EQ(json(bridge.calls_named("set_language").at(1).arguments), json::array({"zh-TW"}));
    });
}

// A switch the host refuses says why beside the choice, which goes back to the language shown.
TEST_F(PanelLanguage, ARefusedSwitchSaysWhyBesideTheChoice) {
    open_page(full_state("zh-TW", CHINESE_HOST_TEXTS));
    with_page([&] {
        run("switchTab('settings')");
        const json before = query("document.getElementById('btn-status').textContent");
        bridge.set_failure("set_language", "unknown language: en");
        choose_language("en");
        ASSERT_TRUE(wait("!document.getElementById('language_error').hidden"));
        EXPECT_EQ(query("[document.getElementById('language_error').textContent,"
                        " document.getElementById('language_select').value, document.documentElement.lang,"
                        " document.getElementById('language_error').closest('.panel')"
                        " === document.getElementById('language_select').closest('.panel')]"),
                  json::array({"⚠️ 無法切換語言：unknown language: en", "zh-TW", "zh-Hant-TW", true}));
        EXPECT_EQ(query("document.getElementById('btn-status').textContent"), before);

        // The next switch that is taken clears it.
        bridge.set_answer("set_language", {{"language", "en"}, {"texts", page_texts(Language::en)}});
        choose_language("en");
        ASSERT_TRUE(wait("document.documentElement.lang === 'en'"));
        EXPECT_EQ(query("document.getElementById('language_error').hidden"), true);
        EXPECT_EQ(query("document.getElementById('language_select').options[0].textContent"), "Traditional Chinese");
    });
}

const std::string READ_OFFER = R"((function () {
  var banner = document.getElementById('english_offer');
  if (!banner) return null;
  return {
    first: document.body.firstElementChild === banner,
    above_header: banner.getBoundingClientRect().bottom <= document.querySelector('.header').getBoundingClientRect().top + 0.5,
    text: banner.querySelector('.offer-text').textContent,
    buttons: Array.from(banner.querySelectorAll('button')).map(function (button) {
      return [button.textContent, button.disabled];
    })
  };
})())";

// The offer of English: at the top of the page when the start's state asks for it, in both languages;
// each answer asks the host for its language and takes the offer away; one the host refuses leaves the
// offer to be answered again.
TEST_F(PanelLanguage, TheOfferOfEnglishAsksTheHostAndGoes) {
    json state = full_state("zh-TW", CHINESE_HOST_TEXTS);
    state["offer_english"] = true;
    open_page(state);
    with_page([&] {
        const json offer = {
            {"first", true},
            {"above_header", true},
            {"text", "Lumbrake 也有英文介面。 Lumbrake is also available in English."},
            {"buttons", json::array({json::array({"Switch to English", false}),
                                     json::array({"保持中文 / Keep Chinese", false})})}};
        EXPECT_EQ(query(READ_OFFER), offer);

        // Refused: the offer stays, its buttons ready again.
        bridge.set_failure("set_language", "cannot save");
        run("document.getElementById('english_offer_keep').click()");
        ASSERT_TRUE(bridge.wait_for_calls("set_language", 1));
        ASSERT_TRUE(wait("!document.getElementById('english_offer_keep').disabled"));
        EXPECT_EQ(query(READ_OFFER), offer);

        // Kept Chinese: the setting is made, the page stays as it was but for the offer's three texts.
        json chinese = query(READ_PAGE_TEXTS);
        bridge.set_answer("set_language", {{"language", "zh-TW"}, {"texts", json::object()}});
        run("document.getElementById('english_offer_keep').click()");
        ASSERT_TRUE(wait("document.getElementById('english_offer') === null"));
        EXPECT_EQ(json(bridge.calls_named("set_language").at(1).arguments), json::array({"zh-TW"}));
        const json kept = query(READ_PAGE_TEXTS);
        EXPECT_EQ(kept.at("attributes"), chinese.at("attributes"));
        EXPECT_EQ(kept.at("lang"), "zh-Hant-TW");
        json& nodes = chinese.at("nodes");
        ASSERT_GE(nodes.size(), 3u);
        EXPECT_EQ(nodes[2], "保持中文 / Keep Chinese");
        nodes.erase(nodes.begin(), nodes.begin() + 3);
        EXPECT_EQ(kept.at("nodes"), chinese.at("nodes"));

        // Taken (the offer as a later start would make it): the page turns English.
        run("showEnglishOffer()");
        EXPECT_EQ(query(READ_OFFER), offer);
        bridge.set_answer("set_language", {{"language", "en"}, {"texts", page_texts(Language::en)}});
        run("document.getElementById('english_offer_take').click()");
        ASSERT_TRUE(wait("document.getElementById('english_offer') === null"));
        EXPECT_EQ(json(bridge.calls_named("set_language").at(2).arguments), json::array({"en"}));
        EXPECT_EQ(query("[document.documentElement.lang, document.getElementById('btn-status').textContent]"),
                  json::array({"en", "Status"}));
    });
}

}  // namespace
}  // namespace lumbrake
