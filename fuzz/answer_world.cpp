/*
 * Plays one chosen input to a worker as the answer to one or two kinds of query, while the other
 * kinds get fixed good answers. The constructor hooks answer() into the scripted HTTP, so it picks
 * each reply by query kind, the fuzzed_ flag and virtual time. A target drives the worker by
 * single steps or through run_loop_until(), then checks what it shows. expect_recovers() belongs
 * last, because it turns the input off and nothing here turns it on again.
 */
#include "fuzz/answer_world.h"

#include <cmath>
#include <string>
#include <utility>

#include "fuzz/fuzz_support.h"

namespace lumbrake::fuzz {

using nlohmann::ordered_json;

// expect_recovers() compares the game, card and channel names in these answers word for word, so a
// change here needs the same change there.
const std::string AnswerWorld::GOOD_INVENTORY = R"({"data": {"currentUser": {"inventory": {"dropCampaignsInProgress": [
    {"status": "ACTIVE", "game": {"name": "Hearthstone"}, "timeBasedDrops": [{"requiredMinutesWatched": 120,
     "name": "Card Pack", "self": {"currentMinutesWatched": 30, "isClaimed": false}}]}]}}}})";
const std::string AnswerWorld::GOOD_STREAMS = R"({"data": {"game": {"streams": {"edges": [
    {"node": {"type": "live", "title": "drops on", "broadcaster": {"login": "alpha"}}}]}}}})";
const std::string AnswerWorld::GOOD_STATUS = R"({"data": {"user": {"id": "1", "stream": {"id": "9", "type": "live",
    "game": {"name": "Hearthstone"}}}}})";

// Members are built in the order the header declares them, so rig must stay above http and start_,
// which both read it.
AnswerWorld::AnswerWorld(std::string fuzzed_kind, std::string input)
    : http(std::static_pointer_cast<testing::ScriptedHttp>(rig.http)),
      fuzzed_kind_(std::move(fuzzed_kind)),
      input_(std::move(input)),
      start_(rig.clock->now()) {
    rig.attach_window();
    rig.api->set_ui_window(panel);
    http->set_handler([this](const std::string& query, std::size_t) { return answer(query); });
}

std::string AnswerWorld::answer(const std::string& query) {
    const std::string kind = testing::ScriptedHttp::kind_of(query);
    // The end is exclusive: with fuzzed_until at 600, a query at 599 s gets the input and one at
    // 600 s the good answer. The emptiness test keeps an unset second kind from matching an empty
    // kind.
    if (fuzzed_ && elapsed() < fuzzed_until && (kind == fuzzed_kind_ || (!also_fuzzed_.empty() && kind == also_fuzzed_))) {
        return input_;
    }
    const auto good = good_answers.find(kind);
    return good == good_answers.end() ? R"({"data": {}})" : good->second;
}

double AnswerWorld::elapsed() const { return rig.clock->now() - start_; }

// The limit counts from the world's construction, not from this call. It is tested only after a
// sleep, so the loop can overshoot: with 100 asked and sleeps ending at 98 and 103, it stops at
// 103.
void AnswerWorld::run_loop_until(double seconds) {
    int sleeps = 0;
    rig.clock->set_after_sleep([&](double) {
        // Every pause of the loop is a few seconds at most; far more of them means it spins.
        expect(++sleeps < 100000, "the main loop kept sleeping without time passing");
        if (elapsed() >= seconds) worker().stop();
    });
    worker().start_worker_loop();
    // The hook refers to this call's locals, so it must not outlive the call.
    rig.clock->set_after_sleep(nullptr);
}

namespace {

// A card's figures are finite numbers (JSON text has no other kind), its progress a percentage.
bool is_drop_record(const ordered_json& record) {
    if (!record.is_object()) return false;
    const auto text = [&](const char* key) { return record.contains(key) && record[key].is_string(); };
    const auto number = [&](const char* key) {
        // A double held in memory can be NaN or infinite and still pass is_number().
        return record.contains(key) && record[key].is_number() && std::isfinite(record[key].get<double>());
    };
    const bool named = record.contains("name") && (record["name"].is_string() || record["name"].is_null());
    if (!(text("game") && named && text("image") && number("pct") && number("cur") && number("req"))) return false;
    const double pct = record["pct"].get<double>();
    return pct >= 0 && pct <= 100;
}

}  // namespace

void AnswerWorld::expect_consistent() {
    const ordered_json cards = rig.api->get_drops();
    expect(cards.is_array(), "the cards are not a list: " + cards.dump());
    for (const auto& card : cards) expect(is_drop_record(card), "a card is no drop record: " + card.dump());
    for (const auto& game : worker().active_games()) expect(!game.empty(), "an active game without a name");
    const auto channel = worker().current_channel();
    expect(!channel || !channel->empty(), "a watched channel without a name");
    if (channel) {
        const auto loads = rig.window->loads();
        // The search for a slash starts after the 19 characters of the site: ".../alpha" passes,
        // ".../a/b" fails.
        expect(!loads.empty() && loads.back().find('/', std::string("http://127.0.0.1:9/").size()) == std::string::npos,
               "the channel's page is not one path segment under the site: " + (loads.empty() ? "" : loads.back()));
    }
}

void AnswerWorld::expect_recovers() {
    answer_well();
    worker().check_drops();
    const ordered_json cards = rig.api->get_drops();
    // Exactly one card means none from the input is left. The size test also guards cards[0], and
    // a missing key reads as null, which equals neither text.
    expect(cards.size() == 1 && cards[0].value("name", ordered_json()) == "Card Pack" &&
               cards[0].value("game", ordered_json()) == "Hearthstone",
           "a good drop check after the input does not show its card: " + cards.dump());
    expect(worker().active_games() == std::vector<std::string>{"Hearthstone"},
           "a good drop check after the input does not give its active game");
    worker().rotate_game();
    expect(worker().current_channel() == std::optional<std::string>("alpha"),
           "a good rotation after the input does not go to its channel");
    expect(rig.window->loads().back() == "http://127.0.0.1:9/alpha", "the good channel's page was not loaded");
    expect_consistent();
}

}  // namespace lumbrake::fuzz
