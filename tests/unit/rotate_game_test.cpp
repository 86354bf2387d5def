/*
 * Drives rotate_game() on a worker built by a rig with a local server, a fake window, a panel
 * bridge and recorded timers. Most tests prepare the target games and one canned answer, call
 * rotate_game(), then compare what it left behind: log lines, worker state, panel state, window
 * calls, timers and the sizes of the random choices. The helpers at the top build the expected log
 * lines word for word, so a change of wording or of step order shows up as a failed comparison. A
 * GraphQL string reader checks the query from the receiving side instead of trusting the escaper's
 * own idea of its output.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/json/json_text.h"
#include "model/worker/twitch/gql_queries.h"
#include "tests/unit/worker_rig.h"

namespace lumbrake {
namespace {

using nlohmann::ordered_json;
using testing::LoopbackWorkerRig;

// Closes the log of a search that ended without a loaded channel; a successful switch ends with
// its own line and never has this one.
const std::string RETRY = "正在等待重試...";
// Expected for an empty map, a JSON null and a failed request alike: the search treats the three
// as no answer at all.
const std::string NO_ANSWER = "⚠️ 搜尋失敗：Twitch GQL API 沒有回應 (回傳為 None)。可能會在幾秒後重試。";
const std::string BAD_STRUCTURE = "⚠️ GQL 回傳資料結構錯誤或該遊戲不存在: ";
// The message of the caught error follows this prefix, whether the error came from reading the
// answer or from loading the page.
const std::string QUERY_FAILED = "❌ 查詢時發生錯誤: ";
// An answer whose echo in the log is longer than 200 characters (all ASCII, written as it is sent).
const std::string LONG_ANSWER = R"({"data": {"game": null}, "extensions": {"note": ")" + std::string(300, 'x') + R"("}})";

std::string searching(const std::string& game) { return "🔎 正在搜尋 [" + game + "] 的直播頻道..."; }
// The count is taken before any entry is read, so entries that cannot be parsed are in it. A list
// of one entry without a node still gives 1 here, followed by a skipped line.
std::string fetched(int n, const std::string& game) {
    return "📊 獲取到 " + std::to_string(n) + " 個 [" + game + "] 頻道，開始進行標籤與關鍵字過濾...";
}
// Counts entries that pass the drops filter, not channels that can be loaded: a live entry whose
// login is null still counts, though it is never chosen.
std::string filtered(int k) { return "🎯 過濾完成，共有 " + std::to_string(k) + " 個頻道為掉寶實況。"; }
std::string switching(const std::string& ch, const std::string& game) {
    return "🔄 跳轉至頻道: " + ch + " (掉寶標籤: " + game + ")";
}
// Expected when no entry passed the filter but one of the first five is live. The panel then shows
// the game with a suffix saying that the drops tag is missing.
std::string switching_untagged(const std::string& ch, const std::string& game) {
    return "⚠️ 找不到 " + game + " 具有官方掉寶標籤的實況，暫時跳轉至 " + ch + " 確認。";
}
// Also expected when entries were fetched but none gave a login to switch to, for example when
// live streams start only at the sixth entry.
std::string nobody_live(const std::string& game) { return "⚠️ 找不到 " + game + " 任何實況，該遊戲目前沒有人直播。"; }
// The position counts from 1 in the fetched list: a null node in first place is reported as 1. The
// message names the member that could not be read.
std::string skipped(int position, const std::string& message) {
    return "⚠️ 略過第 " + std::to_string(position) + " 筆無法解析的頻道資料: " + message;
}

// The games searched for, in order, read from the search lines of the log.
std::vector<std::string> searched_games(const LoopbackWorkerRig& rig) {
    // Head and tail repeat the text around the name in searching(). If that wording changes, both
    // must follow, or games go missing from the result or come out cut at the wrong place.
    const std::string head = "🔎 正在搜尋 [";
    const std::string tail = "] 的直播頻道...";
    std::vector<std::string> games;
    for (const std::string& line : rig.log_texts()) {
        // rfind with position 0 tests for a prefix only. The middle is cut by length: for a game
        // called "A" the line is one byte longer than head and tail together, so one byte is taken
        // after the head. The lengths are bytes, which also works for multi-byte names.
        if (line.rfind(head, 0) == 0) games.push_back(line.substr(head.size(), line.size() - head.size() - tail.size()));
    }
    return games;
}

// Reads the GraphQL string value that starts at `at` (its opening quote) back into plain text.
std::optional<std::string> read_graphql_string(const std::string& text, std::size_t at) {
    // The caller passes a position found by searching the query, so a value that is missing or
    // does not open with a quote gives nullopt, which never equals an expected name.
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    std::string value;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') return value;
        // The cast matters where char is signed: bytes of a UTF-8 character would be negative
        // there, count as less than 0x20 and be rejected as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;  // raw control character
        if (c != '\\') {
            value += c;
            continue;
        }
        // Steps onto the character after the backslash. Text that ends in a lone backslash has no
        // such character and is no complete value.
        if (++i >= text.size()) return std::nullopt;
        const char escaped = text[i];
        if (escaped == '"' || escaped == '\\' || escaped == '/') {
            value += escaped;
        } else if (escaped == 'u' && i + 4 < text.size()) {
            const unsigned code = static_cast<unsigned>(std::stoul(text.substr(i + 1, 4), nullptr, 16));
            // Leaves i on the last digit; the loop's own ++i then moves to the next character.
            i += 4;
            if (code < 0x80) {
                value += static_cast<char>(code);
            } else {  // two UTF-8 bytes are enough for the escapes written here
                value += static_cast<char>(0xC0 | (code >> 6));
                value += static_cast<char>(0x80 | (code & 0x3F));
            }
        } else {
            return std::nullopt;
        }
    }
    // The text ended before a closing quote.
    return std::nullopt;
}

// A rig whose worker has a window, a previous channel on the panel and a single target game.
std::unique_ptr<LoopbackWorkerRig> rig_with_previous_channel(const std::string& targets = "Hearthstone") {
    // The previous channel is set in both places that hold it, the worker and the panel. Tests of
    // searches that end without a channel can then tell "left alone" from "cleared", which an
    // empty start would not show.
    auto rig = std::make_unique<LoopbackWorkerRig>(targets);
    rig->attach_window();
    testing::WorkerProbe::watching(rig->worker()).current_channel.set("previous_channel");
    rig->api->update_channel("previous_channel", "Earlier");
    return rig;
}

// Without a usable name the worker must forget the previous channel and game, tell the panel and
// leave the old stream, all without asking the server.
TEST(RotateGame, WithoutTargetsTheWindowGoesToThe404Page) {
    // Each text splits into blank pieces only. The third has a tab and U+3000, the ideographic
    // space, so trimming has to know more than ASCII spaces.
    for (const std::string targets : {"", " , ,, ", "\t,\u3000,  "}) {
        SCOPED_TRACE("[" + targets + "]");
        auto rig = rig_with_previous_channel(targets);
        testing::WorkerProbe::watching(rig->worker()).current_game.set("Earlier");
        // A value other than 0, so that the check below can tell an untouched index from one that
        // was reset.
        testing::WorkerProbe::watching(rig->worker()).current_idx.set(1);
        // Drops the calls made while the window was attached; the list compared below must hold
        // the single page load.
        rig->window->clear_calls();

        rig->worker().rotate_game();

        EXPECT_EQ(rig->worker().current_channel(), std::nullopt);
        EXPECT_EQ(rig->worker().current_game(), std::nullopt);
        EXPECT_EQ(rig->worker().current_idx(), 1);
        const auto state = rig->api->get_initial_state();
        EXPECT_EQ(state.at("channel"), "未設定或無可用遊戲");
        EXPECT_EQ(state.at("game_tag"), "");
        EXPECT_EQ(rig->window->calls(), std::vector<std::string>{"load_url(" + rig->server.base_url() + "/404)"});
        EXPECT_TRUE(rig->log_texts().empty());
        EXPECT_EQ(rig->server.request_count(), 0U);
    }
}

// No window is attached here, so the path that loads the 404 page has to cope with its absence and
// still update the panel.
TEST(RotateGame, WithoutTargetsOrWindowOnlyThePanelChanges) {
    LoopbackWorkerRig rig("");
    rig.worker().rotate_game();
    EXPECT_EQ(rig.api->get_initial_state().at("channel"), "未設定或無可用遊戲");
    EXPECT_TRUE(rig.log_texts().empty());
}

// The page load for empty targets happens outside the part that catches errors: the exception
// passes through and nothing is logged. A load that fails after a search is caught and logged
// instead, as AFailedPageLoadLeavesTheNewChannelAndWaits shows.
TEST(RotateGame, AFailureBeforeTheSearchReachesTheCaller) {
    auto rig = rig_with_previous_channel("");
    rig->window->fail_calls_starting_with("load_url");
    EXPECT_THROW(rig->worker().rotate_game(), platform::WindowError);
    EXPECT_TRUE(rig->log_texts().empty());
}

// One row of the rotation table. The length of `searched` is also the number of calls made, and an
// empty `active_games` leaves the targets as they are.
struct OrderCase {
    const char* label;
    std::string targets;
    std::vector<std::string> active_games;
    int start_idx;
    std::vector<std::string> searched;
    int final_idx;
};

// Each call first moves the index to (index + 1) % size and then searches. With two games and a
// start at 0 the second is searched first. "A, B, A" goes through 1, 2, 0, 1 and searches B, A, A,
// B. A start at 3 with two games gives 4 % 2 = 0, so an index left from a longer list lands inside
// the shorter one.
TEST(RotateGame, TheIndexMovesThroughTheValidGamesBeforeUse) {
    // Active names only narrow the list: "A, B, C" with C, zzz and A active becomes A, C, in
    // target order and without zzz. When no name matches, as with "hearthstone" against
    // "Hearthstone", the whole target list is used rather than none.
    const OrderCase cases[] = {
        {"default text", "Hearthstone, Don't Starve Together", {}, 0,
         {"Don't Starve Together", "Hearthstone", "Don't Starve Together"}, 1},
        {"blanks and empty pieces", "  Hearthstone ,, Don't Starve Together , ", {}, 0,
         {"Don't Starve Together", "Hearthstone"}, 0},
        {"one game", "Rust", {}, 0, {"Rust", "Rust", "Rust"}, 0},
        {"a repeated game comes twice per cycle", "A, B, A", {}, 0, {"B", "A", "A", "B"}, 1},
        {"active campaigns narrow the games, in target order", "A, B, C", {"C", "zzz", "A"}, 0,
         {"C", "A", "C"}, 1},
        {"names match exactly", "Hearthstone, Rust", {"hearthstone", "RUST"}, 0, {"Rust", "Hearthstone"}, 0},
        {"an index beyond a shrunken list", "A, B", {}, 3, {"A", "B"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LoopbackWorkerRig rig(c.targets);
        rig.attach_window();
        // An answer without streams ends each search early, so repeated calls move the index and
        // leave no page load or timer behind.
        rig.answer_with_fixture("streams/empty_edges.json");
        // Both fields are set directly, past the code that normally fills them, so each row starts
        // from an exact state.
        testing::WorkerProbe::watching(rig.worker()).active_games.set(c.active_games);
        testing::WorkerProbe::watching(rig.worker()).current_idx.set(c.start_idx);

        for (std::size_t call = 0; call < c.searched.size(); ++call) rig.worker().rotate_game();

        EXPECT_EQ(searched_games(rig), c.searched);
        EXPECT_EQ(rig.worker().current_idx(), c.final_idx);
        EXPECT_EQ(rig.worker().current_game(), c.searched.back());
    }
}

// A quote or backslash in a name must not end the string value early, or the rest of the name
// would be read as query syntax. The names mix both characters, an apostrophe and Chinese text.
TEST(RotateGame, TheGameNameReachesTheServerAsOneStringValue) {
    for (const std::string name : {"Say \"Hi\" \\ Bye", "爐石戰記", "Tom Clancy's Rainbow Six Siege", "a\"\\\"b"}) {
        SCOPED_TRACE(name);
        LoopbackWorkerRig rig(name);
        rig.attach_window();
        rig.answer_with_fixture("streams/empty_edges.json");

        rig.worker().rotate_game();

        // An assertion that stops the test, because the first request is indexed next.
        ASSERT_EQ(rig.server.request_count(), 1U);
        // Parsing the body as JSON removes the JSON layer of escaping; what remains is the GraphQL
        // text with its own layer, which the reader below undoes.
        const std::string query = ordered_json::parse(rig.server.requests()[0].body).at("query");
        const std::string argument = "game(name: ";
        const auto at = query.find(argument);
        ASSERT_NE(at, std::string::npos) << query;
        // Reading stops at the first unescaped quote, so equality with the whole name proves that
        // it arrived as one value.
        EXPECT_EQ(read_graphql_string(query, at + argument.size()), name) << query;
        // The log shows the name as the user wrote it, without the escapes of the query.
        EXPECT_EQ(rig.log_texts().front(), searching(name));
    }
}

// Checks the exact escaped text first and then the way back, so an error shared by the escaper and
// the reader cannot hide in the round trip.
TEST(RotateGame, ControlCharactersInANameBecomeUnicodeEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"a\nb\tc", R"("a\u000ab\u0009c")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {"\xC2\x85", R"("\u0085")"},
        {"caf\xC3\xA9 爐石", "\"caf\xC3\xA9 爐石\""},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(graphql_string_value(text), value);
        EXPECT_EQ(read_graphql_string(value, 0), text);
    }
}

// One answer of the server and everything the search must leave behind. An empty `channel` selects
// the checks that the previous channel is still in place; `tag` is then unused.
struct SearchCase {
    const char* label;
    int status;
    std::string body;
    // The index handed out by the rig's random choice, counted from 0 among the candidates, so a
    // row can name the login it expects.
    std::size_t choice;
    std::vector<std::string> logs;
    std::optional<std::string> channel;  // the new channel, or none when the search ends without one
    std::string tag;
    // Empty when no choice was made at all; a single candidate still goes through the random
    // choice and is recorded as 1.
    std::vector<std::size_t> candidates;  // how many logins each random choice was made among
};

// A search passes through stages: the answer is checked for its shape, entries are filtered for
// drops, and one login is drawn. When nothing passes the filter, the live entries among the first
// five are drawn from instead. Each row stops at a different stage, and its log list shows how far
// the search came.
TEST(RotateGame, EachSearchLogsItsStepsAndSwitchesOnlyToALiveChannel) {
    // Equals the default target of rig_with_previous_channel(); with one game the rotation comes
    // back to it on each call.
    const std::string game = "Hearthstone";
    // Wrong shapes give two kinds of line. A null game, null streams or a list as answer is echoed
    // after BAD_STRUCTURE, while null data without errors or missing edges gives the reader's
    // error after QUERY_FAILED. The place of a skipped line tells the stage: before the filtered
    // line the entry failed in the filter, after it the entry failed while its login was read or
    // in the fallback.
    const SearchCase cases[] = {
        {"one drops-enabled channel", 200, LoopbackWorkerRig::fixture("streams/one_drops_channel.json"), 0,
         {searching(game), fetched(2, game), filtered(1), switching("dropper", game)},
         "dropper", game, {1}},
        // Drops tag, "drop" in a title (also inside "backdrop" and in capitals), "掉寶" in a title,
        // "drop" in a tag's or free-form tag's name; never a null type, a rerun, or "掉寶" in a tag only.
        {"the filter, choosing the third", 200, LoopbackWorkerRig::fixture("streams/filter_rules.json"), 2,
         {searching(game), fetched(12, game), filtered(7), switching("caps_title", game)},
         "caps_title", game, {7}},
        {"the filter, choosing the last", 200, LoopbackWorkerRig::fixture("streams/filter_rules.json"), 6,
         {searching(game), fetched(12, game), filtered(7), switching("backdrop_fan", game)},
         "backdrop_fan", game, {7}},
        {"the filter, choosing a Chinese title", 200, LoopbackWorkerRig::fixture("streams/filter_rules.json"), 5,
         {searching(game), fetched(12, game), filtered(7), switching("zh_title", game)},
         "zh_title", game, {7}},
        {"fallback over the first five", 200, LoopbackWorkerRig::fixture("streams/fallback_first_five.json"), 1,
         {searching(game), fetched(6, game), filtered(0), switching_untagged("beta", game)},
         "beta", game + " (暫無掉寶標籤)", {2}},
        {"live streams only from the sixth entry", 200, LoopbackWorkerRig::fixture("streams/live_from_sixth.json"), 0,
         {searching(game), fetched(7, game), filtered(0), nobody_live(game), RETRY}, std::nullopt, "", {}},
        {"empty edges", 200, LoopbackWorkerRig::fixture("streams/empty_edges.json"), 0,
         {searching(game), fetched(0, game), filtered(0), nobody_live(game), RETRY}, std::nullopt, "", {}},
        // No channel to load: passed over, never chosen.
        {"a live login that is null", 200, LoopbackWorkerRig::fixture("streams/login_null.json"), 0,
         {searching(game), fetched(1, game), filtered(1), nobody_live(game), RETRY}, std::nullopt, "", {}},
        {"empty map", 200, LoopbackWorkerRig::fixture("streams/empty_map.json"), 0,
         {searching(game), NO_ANSWER, RETRY}, std::nullopt, "", {}},
        {"JSON null", 200, "null", 0, {searching(game), NO_ANSWER, RETRY}, std::nullopt, "", {}},
        {"unknown game", 200, LoopbackWorkerRig::fixture("streams/game_null.json"), 0,
         {searching(game),
          BAD_STRUCTURE + R"({"data": {"game": null}, "extensions": {"durationMilliseconds": 9, "requestID": "01J0NULLGAME"}})",
          RETRY},
         std::nullopt, "", {}},
        // An answer with errors is Twitch refusing the request: its message is logged.
        {"refused", 200, LoopbackWorkerRig::fixture("streams/no_data.json"), 0,
         {searching(game), "⚠️ Twitch 拒絕了請求：service timeout", RETRY}, std::nullopt, "", {}},
        {"null streams", 200, LoopbackWorkerRig::fixture("streams/streams_null.json"), 0,
         {searching(game), BAD_STRUCTURE + R"({"data": {"game": {"id": "1", "name": "Hearthstone", "streams": null}}})",
          RETRY},
         std::nullopt, "", {}},
        // An error on a field inside the game is no refusal: it is logged, and the data read as usual.
        {"an error inside the data", 200, LoopbackWorkerRig::fixture("streams/long_structure.json"), 0,
         {searching(game),
          "⚠️ Twitch 的回答有部分錯誤，其餘資料照常讀取：找不到遊戲 — game not found, the name was not recognised by the "
          "directory service; please check the spelling and try again later",
          BAD_STRUCTURE + dumps_ascii(ordered_json::parse(LoopbackWorkerRig::fixture("streams/long_structure.json"))).substr(0, 200),
          RETRY},
         std::nullopt, "", {}},
        {"a long answer is cut to 200 characters", 200, LONG_ANSWER, 0,
         {searching(game), BAD_STRUCTURE + LONG_ANSWER.substr(0, 200), RETRY}, std::nullopt, "", {}},
        {"a list for an answer", 200, R"([1, "二"])", 0,
         {searching(game), BAD_STRUCTURE + R"([1, "\u4e8c"])", RETRY}, std::nullopt, "", {}},
        {"null data with an error", 200, LoopbackWorkerRig::fixture("streams/data_null.json"), 0,
         {searching(game), "⚠️ Twitch 拒絕了請求：internal", RETRY}, std::nullopt, "", {}},
        {"null data", 200, R"({"data": null})", 0,
         {searching(game), QUERY_FAILED + "cannot read member \"game\" from null", RETRY}, std::nullopt, "", {}},
        {"edges missing", 200, LoopbackWorkerRig::fixture("streams/edges_missing.json"), 0,
         {searching(game), QUERY_FAILED + "missing member \"edges\"", RETRY}, std::nullopt, "", {}},
        // An entry that cannot be read is left out with one line; the others are read as usual.
        {"node missing", 200, LoopbackWorkerRig::fixture("streams/node_missing.json"), 0,
         {searching(game), fetched(1, game), skipped(1, "missing member \"node\""), filtered(0), nobody_live(game), RETRY},
         std::nullopt, "", {}},
        {"a null node before a drops channel", 200,
         R"({"data": {"game": {"streams": {"edges": [{"node": null},
             {"node": {"type": "live", "title": "drops", "broadcaster": {"login": "good"}}}]}}}})",
         0, {searching(game), fetched(2, game), skipped(1, "node is null"), filtered(1), switching("good", game)},
         "good", game, {1}},
        {"a tag that is no map", 200, LoopbackWorkerRig::fixture("streams/tag_not_object.json"), 0,
         {searching(game), fetched(1, game), skipped(1, "cannot read member \"id\" from a text"), filtered(0),
          nobody_live(game), RETRY},
         std::nullopt, "", {}},
        {"a title that is no text", 200, LoopbackWorkerRig::fixture("streams/title_not_text.json"), 0,
         {searching(game), fetched(1, game), skipped(1, "title is a list, not a text"), filtered(0), nobody_live(game),
          RETRY},
         std::nullopt, "", {}},
        {"a live entry without broadcaster", 200, LoopbackWorkerRig::fixture("streams/broadcaster_null.json"), 0,
         {searching(game), fetched(1, game), filtered(1), skipped(1, "broadcaster is null"), nobody_live(game), RETRY},
         std::nullopt, "", {}},
        {"the fallback skips an entry without type", 200, LoopbackWorkerRig::fixture("streams/fallback_type_missing.json"), 0,
         {searching(game), fetched(2, game), filtered(0), skipped(1, "missing member \"type\""),
          switching_untagged("b", game)},
         "b", game + " (暫無掉寶標籤)", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh rig for each row, so logs, timers and recorded choices start empty.
        auto rig = rig_with_previous_channel();
        rig->choice = c.choice;
        rig->answer_with(c.status, c.body);

        rig->worker().rotate_game();

        EXPECT_EQ(rig->log_texts(), c.logs);
        // Shows that the draw was made among the right number of logins, which the chosen name
        // alone would not prove.
        EXPECT_EQ(rig->random_counts(), c.candidates);
        // Holds in the failed rows too: the worker moves on to the searched game before it knows
        // whether a channel will be found.
        EXPECT_EQ(rig->worker().current_game(), game);
        const auto state = rig->api->get_initial_state();
        if (c.channel) {
            EXPECT_EQ(rig->worker().current_channel(), c.channel);
            EXPECT_EQ(state.at("channel"), *c.channel);
            EXPECT_EQ(state.at("game_tag"), c.tag);
            // The one timer is the wake routine that follows a page load.
            EXPECT_EQ(rig->timers().size(), 1U);
        } else {
            EXPECT_EQ(rig->worker().current_channel(), "previous_channel");
            EXPECT_EQ(state.at("channel"), "previous_channel");
            // The panel keeps the old tag although the worker's current game has changed, because
            // it is updated only together with a channel.
            EXPECT_EQ(state.at("game_tag"), "Earlier");
            EXPECT_TRUE(rig->timers().empty());
        }
    }
}

// The request reports its own failure and then hands back no answer, so the search adds its usual
// two lines after it.
TEST(RotateGame, AFailedRequestIsFollowedByTheNoAnswerLine) {
    auto rig = rig_with_previous_channel();
    rig->answer_with(401, R"({"error": "Unauthorized", "status": 401})");
    rig->worker().rotate_game();
    const auto logs = rig->log_texts();
    ASSERT_EQ(logs.size(), 4U);
    EXPECT_EQ(logs[0], searching("Hearthstone"));
    // Only the start is compared, as the rest of the line is the text of the request error.
    EXPECT_EQ(logs[1].rfind("⚠️ fetch_gql 請求錯誤: ", 0), 0U) << logs[1];
    EXPECT_EQ(logs[2], NO_ANSWER);
    EXPECT_EQ(logs[3], RETRY);
    EXPECT_EQ(rig->worker().current_channel(), "previous_channel");
}

// A new channel's page starts in a new engine process; the wake routine follows five seconds later.
TEST(RotateGame, ASwitchLoadsTheChannelInANewProcessAndWakesItFiveSecondsLater) {
    auto rig = rig_with_previous_channel();
    rig->answer_with_fixture("streams/one_drops_channel.json");
    rig->window->clear_calls();

    rig->worker().rotate_game();

    // loads() gives the addresses alone; the last entry of calls() also names the method, which
    // tells a new process from a plain load.
    EXPECT_EQ(rig->window->loads(), std::vector<std::string>{rig->server.base_url() + "/dropper"});
    EXPECT_EQ(rig->window->calls().back(), "load_url_in_new_process(" + rig->server.base_url() + "/dropper)");
    const auto timers = rig->timers();
    ASSERT_EQ(timers.size(), 1U);
    EXPECT_EQ(timers[0].seconds, 5.0);

    // The rig keeps the task instead of waiting, so the test runs it by hand and sees its effect
    // at once.
    timers[0].task();
    const auto scripts = rig->window->scripts();
    // Compares whole scripts, so the claim script has to run exactly once and unchanged.
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), AUTO_CLAIM_SCRIPT), 1);
}

// Covers a window that disappears between the start of the search and the page load: the channel
// is still set and shown, but no load is tried and no wake timer is left.
TEST(RotateGame, ASwitchWithoutAWindowStillSetsTheChannel) {
    auto rig = rig_with_previous_channel();
    rig->answer_with_fixture("streams/one_drops_channel.json");
    // The window is gone once the request is on its way.
    BrowserThread& worker = rig->worker();
    // The worker runs a script in the window to read the cookie it needs for the request.
    // Detaching the window inside that call and still returning a cookie lets the search go on to
    // an answer with no window left for the load.
    rig->window->set_script_responder([&worker](const std::string&) -> std::optional<nlohmann::json> {
        worker.set_worker_window(nullptr);
        return nlohmann::json("auth-token=rig-token");
    });
    rig->window->clear_calls();

    worker.rotate_game();

    EXPECT_EQ(worker.current_channel(), "dropper");
    EXPECT_EQ(rig->log_texts().back(), switching("dropper", "Hearthstone"));
    EXPECT_EQ(rig->api->get_initial_state().at("channel"), "dropper");
    const auto calls = rig->window->calls();
    ASSERT_FALSE(calls.empty());
    // The cookie is read through the old window before it goes, which proves that the responder
    // above was reached.
    EXPECT_EQ(calls.front(), "run_script(" + rig->cookie_script() + ")");
    for (const auto& call : calls) EXPECT_EQ(call.rfind("run_script(", 0), 0u) << "nothing but reading the page: " << call;
    EXPECT_TRUE(rig->timers().empty());
}

// Shows the order inside a switch: the channel is set, the panel updated and the switching line
// logged before the page is loaded. A failed load therefore keeps the new channel, and the wake
// timer, which comes after the load, is not started.
TEST(RotateGame, AFailedPageLoadLeavesTheNewChannelAndWaits) {
    auto rig = rig_with_previous_channel();
    rig->answer_with_fixture("streams/one_drops_channel.json");
    // The prefix also matches load_url_in_new_process, the call a switch makes.
    rig->window->fail_calls_starting_with("load_url");

    rig->worker().rotate_game();

    const std::string url = rig->server.base_url() + "/dropper";
    EXPECT_EQ(rig->log_texts(),
              (std::vector<std::string>{searching("Hearthstone"), fetched(2, "Hearthstone"), filtered(1),
                                        switching("dropper", "Hearthstone"),
                                        QUERY_FAILED + "fake failure: load_url_in_new_process(" + url + ")", RETRY}));
    EXPECT_EQ(rig->worker().current_channel(), "dropper");
    EXPECT_EQ(rig->api->get_initial_state().at("channel"), "dropper");
    EXPECT_TRUE(rig->timers().empty());
}

// A login is put into the address percent-encoded, so its slash, question mark and hash cannot
// start another path segment, a query or a fragment.
TEST(RotateGame, ALoginFromTheAnswerNamesOnlyOnePathSegmentOfTheSite) {
    auto rig = rig_with_previous_channel();
    rig->answer_with(200, R"({"data": {"game": {"streams": {"edges": [{"node": {"type": "live",
        "title": "drops", "broadcaster": {"login": "../x?y=1#z"}}}]}}}})");
    rig->window->clear_calls();
    rig->worker().rotate_game();
    // The worker keeps the login as received; the encoding belongs to the address alone.
    EXPECT_EQ(rig->worker().current_channel(), "../x?y=1#z");
    // / becomes %2F, ? becomes %3F, = becomes %3D and # becomes %23, while the dots stay. The two
    // dots do not form a segment of their own, because the slash after them is encoded.
    EXPECT_EQ(rig->window->loads().back(), rig->server.base_url() + "/..%2Fx%3Fy%3D1%23z");
}

}  // namespace
}  // namespace lumbrake
