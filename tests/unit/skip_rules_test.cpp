// The user's channels never watched and drops never wanted, and the drops Twitch gives for a
// subscription: compared under the folding of game names, never chosen or earned, and shown so on the
// campaigns tab. The parts on their own with Twitch as a table, and the worker in its loop on virtual
// time.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/worker/campaigns/campaign_book.h"
#include "model/worker/channels/channel_chooser.h"
#include "model/worker/channels/skip_list.h"
#include "tests/support/fake_clock.h"
#include "tests/support/rfc3339_time.h"
#include "tests/unit/table_twitch.h"
#include "tests/unit/worker_rig.h"

namespace lumbrake {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::FakeClock;
using testing::rfc3339;
using testing::list_answer;
using testing::list_campaign;
using testing::TableTwitch;

// Matches whole lines exactly, so a log line with one more word counts as zero. The cast turns the
// signed result of std::count into the unsigned type that the 1u and 2u expectations use.
std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Folding has to apply to both sides. The list text is folded in the rows with odd spacing or
// full-width letters, and the row that asks for "Second Skin" in capitals passes only if the asked
// name is folded as well.
TEST(SkipList, NamesAreComparedAsGameNamesAre) {
    struct Case {
        const char* list;
        const char* name;
        bool skipped;
    };
    const Case cases[] = {
        {"rude_tv", "rude_tv", true},
        {"Rude_TV", "rude_tv", true},                        // letter case
        {"  rude_tv ,", "rude_tv", true},                     // spaces at the ends, an empty piece
        {"\u3000rude_tv\u3000", "rude_tv", true},             // ideographic spaces at the ends
        {"ｒｕｄｅ＿ｔｖ", "rude_tv", true},                   // full-width letters
        {"Second   Skin", "second skin", true},               // a run of spaces inside is one space
        {"Second\u00a0Skin", "Second Skin", true},            // a no-break space inside
        {"區域限定, Second Skin", "區域限定", true},
        {"rude_tv", "rude_tv2", false},                      // a whole name, never a part of one
        {"rude", "rude_tv", false},
        {"", "rude_tv", false},
        {" , ,", "", false},                                  // empty pieces name nothing
        {"rude_tv, other", "other", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.name);
        EXPECT_EQ(SkipList(c.list).contains(c.name), c.skipped);
    }
    // Two texts that name the same names are one list.
    EXPECT_EQ(SkipList("Rude_TV, other").key(), SkipList("other ,rude_tv,").key());
    // The key must also tell different sets apart: a key that came out equal here would hide an
    // added name from whoever compares keys to notice a change.
    EXPECT_NE(SkipList("rude_tv").key(), SkipList("rude_tv, other").key());
}

// A drop of a campaign's `timeBasedDrops`: its reward is "<id> reward".
ordered_json drop(const std::string& id, json minutes, std::optional<json> subs = std::nullopt) {
    // The minutes are json rather than a number so that a row can pass null as well as 0. The
    // reward's name is built from the id, which is why the skip lists below say "a reward" for
    // drop a.
    ordered_json element = {{"id", id},
                            {"name", id},
                            {"requiredMinutesWatched", std::move(minutes)},
                            {"benefitEdges", ordered_json::array({{{"benefit", {{"id", id + "-b"}, {"name", id + " reward"}}}}})}};
    // Left out altogether when no value is given, whereas passing nullptr gives an engaged
    // optional holding a json null, so the field is present and null. The table tests both forms.
    if (subs) element["requiredSubs"] = *subs;
    return element;
}

// A campaign book on the fake clock, with the user's target games and drops never wanted.
struct Book {
    // Members are built in the order they are declared, so the clock and the Twitch table must
    // stay above the book, whose initializer uses both.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    TableTwitch twitch;
    std::string targets = "Rust, Terraria";
    std::string skip_drops;
    // Both log and log_once append here and neither drops repeats, so a count of one means the
    // book itself sent the line once.
    std::vector<std::string> lines;
    // The callbacks hold this and read the fields at the time of each call. A test can therefore
    // change targets or skip_drops on a living book and have it seen, but a copied or moved Book
    // would still point at the old one.
    CampaignBook book{{.clock = clock,
                       .twitch = twitch,
                       .log = [this](const std::string& line) { lines.push_back(line); },
                       .log_once = [this](const std::string& line) { lines.push_back(line); },
                       .target_games = [this] { return targets; },
                       .running = [] { return true; },
                       .skip_drops = [this] { return skip_drops; }}};

    // The book after reading a list of `campaigns`.
    void list(const ordered_json& campaigns) {
        // The campaigns are captured by value because the answer stays in the table after this
        // call has returned.
        twitch.answer = [campaigns](const std::string& kind, const std::string&) -> std::optional<ordered_json> {
            if (kind == "campaigns") return list_answer(campaigns);
            return std::nullopt;
        };
        clock->advance(3600);  // the list is due again
        book.refresh(clock->monotonic());
    }
};

TEST(DropsNotWatched, SubscriptionAndSkippedDropsAreNeverEarnableAndKeepNoOtherBack) {
    struct Case {
        const char* label;
        ordered_json drops;
        std::string skip_drops;
        std::string campaign_name;  // "" keeps the id
        bool earnable;
        // True in every row, including those with nothing to earn: a drop that is skipped or needs
        // a subscription does not make its campaign count as impossible to finish. The rows with
        // 1,000,000 minutes try this hardest.
        bool can_finish;
        // True only in the rows where a skip leaves no drop to earn. With one of two drops skipped
        // the key is absent, and so it is for a subscription drop alone, since nothing there was
        // skipped by the user.
        std::optional<bool> campaign_skipped;           // the card's "skipped", when present
        std::vector<std::optional<bool>> subscription;  // each drop entry's "needs_subscription"
        // Must be as long as the subscription list, because one loop indexes both and takes its
        // length from that one.
        std::vector<std::optional<bool>> skipped;       // each drop entry's "skipped"
    };
    // Stands for a key that is absent from the card. A mark written as false would fail against
    // it, so these rows also require that a mark which does not apply is left out.
    const std::optional<bool> none;
    const Case cases[] = {
        {"an answer without requiredSubs, as before", ordered_json::array({drop("d", 60)}), "", "", true, true, none,
         {none}, {none}},
        {"a drop of no minutes beside one of 60", ordered_json::array({drop("sub", 0), drop("d", 60)}), "", "", true,
         true, none, {true, none}, {none, none}},
        {"a drop of null minutes alone", ordered_json::array({drop("sub", nullptr)}), "", "", false, true, none, {true},
         {none}},
        {"a drop that asks for a subscription, alone", ordered_json::array({drop("sub", 60, 1)}), "", "", false, true,
         none, {true}, {none}},
        {"requiredSubs null or 0 asks for none", ordered_json::array({drop("a", 60, nullptr), drop("b", 60, 0)}), "",
         "", true, true, none, {none, none}, {none, none}},
        {"a subscription drop that could never finish blocks nothing",
         ordered_json::array({drop("sub", 1'000'000, 1), drop("d", 60)}), "", "", true, true, none, {true, none},
         {none, none}},
        {"one of two drops skipped by its reward's name, folded", ordered_json::array({drop("a", 60), drop("b", 60)}),
         "ＡＡ, A  Reward", "", true, true, none, {none, none}, {true, none}},
        {"a skipped drop that could never finish blocks nothing",
         ordered_json::array({drop("a", 1'000'000), drop("b", 60)}), "a reward", "", true, true, none, {none, none},
         {true, none}},
        {"every drop skipped", ordered_json::array({drop("a", 60), drop("b", 60)}), "a reward, b", "", false, true, true,
         {none, none}, {true, true}},
        {"skipped by the campaign's name", ordered_json::array({drop("a", 60), drop("b", 60)}), " rust week ",
         "Rust Week", false, true, true, {none, none}, {true, true}},
        {"the rest skipped beside a subscription drop", ordered_json::array({drop("sub", 0), drop("a", 60)}),
         "a reward", "", false, true, true, {true, none}, {none, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Book b;
        b.targets = "Rust";
        b.skip_drops = c.skip_drops;
        ordered_json entry = list_campaign("rust-1", "Rust", b.clock->now(), c.drops);
        // The skip list is matched against the campaign's name as well as the rewards' names: "
        // rust week " folds to the same text as "Rust Week", and then both drops are marked
        // although neither reward is listed.
        if (!c.campaign_name.empty()) entry["name"] = c.campaign_name;
        b.list(ordered_json::array({entry}));

        EXPECT_EQ(b.book.earnable_games(), c.earnable ? std::vector<std::string>{"Rust"} : std::vector<std::string>{});
        EXPECT_EQ(b.book.earnable_of("Rust").size(), c.earnable ? 1u : 0u);
        const auto cards = b.book.cards_to_show();
        ASSERT_TRUE(cards);
        const ordered_json& card = cards->cards.at(0);
        EXPECT_EQ(card["earnable"], c.earnable);
        EXPECT_EQ(card["can_finish"], c.can_finish);
        EXPECT_EQ(card.contains("skipped") ? std::optional<bool>(card["skipped"].get<bool>()) : none, c.campaign_skipped);
        // Stops the test here on a wrong number of drops, before the loop can index past the end
        // of either side.
        ASSERT_EQ(card["drops"].size(), c.subscription.size());
        for (std::size_t i = 0; i < c.subscription.size(); ++i) {
            SCOPED_TRACE("drop " + std::to_string(i));
            const ordered_json& entry_shown = card["drops"][i];
            // Asks contains first because operator[] on a const json must not be given a key that
            // is absent.
            const auto flag = [&](const char* key) {
                return entry_shown.contains(key) ? std::optional<bool>(entry_shown[key].get<bool>()) : none;
            };
            EXPECT_EQ(flag("needs_subscription"), c.subscription[i]);
            EXPECT_EQ(flag("skipped"), c.skipped[i]);
        }
    }
}

TEST(DropsNotWatched, TheCampaignsDetailsAskForRequiredSubsAndAnOddKindLeavesTheDropOut) {
    Book b;
    b.targets = "Rust";
    ordered_json odd = ordered_json::array({drop("odd", 60, "one"), drop("d", 60)});
    b.list(ordered_json::array({list_campaign("rust-1", "Rust", b.clock->now(), odd)}));
    ASSERT_FALSE(b.twitch.queries.empty());
    // The query text itself is checked because an answer without the field reads as a drop that
    // needs no subscription, so a query that forgot to ask would go unnoticed in the results.
    EXPECT_NE(b.twitch.queries.front().find("requiredSubs"), std::string::npos);
    ASSERT_EQ(b.book.campaigns().at(0).drops.size(), 1u);
    EXPECT_EQ(b.book.campaigns()[0].drops[0].id, "d");
    // The message counts drops from one, so the odd drop at index 0 is reported as number 1. Its
    // neighbour d is still read.
    EXPECT_EQ(count_of(b.lines, "⚠️ 略過 [Rust] 第 1 個無法解析的掉寶: requiredSubs is a text, not a number"), 1u);
}

TEST(DropsNotWatched, AChangedListIsFollowedAtTheNextRefreshWithoutAskingTwitch) {
    Book b;
    b.targets = "Rust, Terraria";
    const double now = b.clock->now();
    b.list(ordered_json::array({list_campaign("rust-1", "Rust", now, ordered_json::array({drop("r", 60)})),
                                list_campaign("terraria-1", "Terraria", now, ordered_json::array({drop("t", 60)}))}));
    ASSERT_EQ(b.book.earnable_games(), (std::vector<std::string>{"Rust", "Terraria"}));
    // Taken after the first list was read, as the baseline for the last check: everything below
    // must work from the campaigns the book already holds.
    const std::size_t asked = b.twitch.asked.size();
    const double at = b.clock->monotonic();

    EXPECT_FALSE(b.book.follow_skips()) << "the same list";
    b.skip_drops = "R Reward";
    EXPECT_TRUE(b.book.refresh(at + 1)) << "the list is not due, yet the campaigns changed";
    EXPECT_EQ(b.book.earnable_games(), std::vector<std::string>{"Terraria"});
    // The change was reported by the refresh before, so it is not reported a second time.
    EXPECT_FALSE(b.book.refresh(at + 2));
    b.skip_drops = "r reward ,";  // the same names written otherwise
    EXPECT_FALSE(b.book.follow_skips());
    b.skip_drops = "";
    // Rust comes back without a new answer from Twitch, so the book has to keep skipped campaigns
    // and mark them, not throw them away.
    EXPECT_TRUE(b.book.follow_skips());
    EXPECT_EQ(b.book.earnable_games(), (std::vector<std::string>{"Rust", "Terraria"}));
    EXPECT_EQ(b.twitch.asked.size(), asked) << "no question for a change of the list";
}

// A chooser over a book whose list is set, with the user's channels never watched.
struct Chooser {
    Book b;
    std::string skip_channels;
    std::vector<std::string> lines;
    std::vector<std::string> live_search;                 // the search's live drops channels
    std::vector<std::string> live_named = {"alpha", "beta"};  // the named channels live on Rust
    std::vector<std::string> users_asked;                 // the logins of each status query
    // The random index is fixed at 0, so the first candidate left after filtering is chosen and
    // the tests can name it.
    ChannelChooser chooser{{.clock = b.clock,
                            .twitch = b.twitch,
                            .book = b.book,
                            .log = [this](const std::string& line) { lines.push_back(line); },
                            .random_index = [](std::size_t) { return std::size_t{0}; },
                            .show_resting = [](const std::string&, const std::string&) {},
                            .skip_channels = [this] { return skip_channels; }}};

    explicit Chooser(const ordered_json& campaigns) {
        b.targets = "Rust, Terraria";
        b.twitch.answer = [this, campaigns](const std::string& kind, const std::string& query) -> std::optional<ordered_json> {
            if (kind == "campaigns") return list_answer(campaigns);
            if (kind == "users") {
                // Keeps the text from the first '[' to the first ']', both included. For ["beta"]
                // the brackets are 7 apart, so 8 characters are taken.
                users_asked.push_back(query.substr(query.find('['), query.find(']') - query.find('[') + 1));
                ordered_json users = ordered_json::array();
                // Every name in live_named is returned whatever logins were asked for. When beta
                // alone is asked about, alpha still comes first in the answer, and the chooser
                // must settle on beta all the same.
                for (const auto& login : live_named) {
                    users.push_back({{"login", login}, {"stream", {{"type", "live"}, {"game", {{"name", "Rust"}}}}}});
                }
                return ordered_json{{"data", {{"users", users}}}};
            }
            ordered_json edges = ordered_json::array();
            for (const auto& login : live_search) {
                edges.push_back({{"node", {{"type", "live"}, {"title", "drops"}, {"broadcaster", {{"login", login}}}}}});
            }
            return ordered_json{{"data", {{"game", {{"streams", {{"edges", edges}}}}}}}};
        };
        b.book.refresh(b.clock->monotonic());
    }
    std::optional<std::string> game() {
        const auto chosen = chooser.choose_game(TargetGames(b.targets), b.book.earnable_games(), GameOrder::list, -1);
        return chosen ? std::optional(chosen->name) : std::nullopt;
    }
    std::optional<std::string> channel(const std::string& game) {
        const auto chosen = chooser.choose_channel(game, std::nullopt, std::nullopt);
        return chosen ? std::optional(chosen->login) : std::nullopt;
    }
};

TEST(ChannelsNeverWatched, NeverChosenFromTheSearch) {
    // A temporary clock gives the time because the chooser's own clock does not exist until its
    // campaigns are passed in. This relies on fresh fake clocks starting at the same time.
    const double now = FakeClock().now();
    Chooser c(ordered_json::array({list_campaign("rust-1", "Rust", now, ordered_json::array({drop("r", 60)}))}));
    c.live_search = {"Alpha", "beta"};
    c.skip_channels = "ALPHA";
    // Alpha is first in the search and index 0 is picked, so beta can come out only if the skipped
    // channel is removed before the pick.
    EXPECT_EQ(c.channel("Rust"), "beta");
    // Alone, a skipped channel is not chosen either, and the log says why.
    c.live_search = {"Alpha"};
    EXPECT_FALSE(c.channel("Rust"));
    EXPECT_EQ(count_of(c.lines, "⚠️ [Rust] 正在直播的頻道都已列入略過的頻道。"), 1u);
    c.skip_channels = "";
    // The login comes back as Twitch wrote it: folding serves comparison and does not alter the
    // name.
    EXPECT_EQ(c.channel("Rust"), "Alpha");
}

TEST(ChannelsNeverWatched, NamedChannelsSkippedAreNeverAskedForAndAGameNamingOnlyThemIsPassedOver) {
    const double now = FakeClock().now();
    Chooser c(ordered_json::array({list_campaign("rust-1", "Rust", now, ordered_json::array({drop("r", 60)}), {"alpha", "beta"}),
                                   list_campaign("terraria-1", "Terraria", now, ordered_json::array({drop("t", 60)}))}));
    c.live_search = {"terry"};

    // One of the two named channels skipped: only the other is asked about and chosen.
    c.skip_channels = "Alpha";
    EXPECT_EQ(c.game(), "Rust");
    EXPECT_EQ(c.channel("Rust"), "beta");
    // Compares the whole record, so both calls above together made a single status query.
    EXPECT_EQ(c.users_asked, std::vector<std::string>{R"(["beta"])"});

    // Both skipped: Rust is passed over for Terraria, said once for this list.
    c.skip_channels = "alpha, BETA";
    const std::string passed_over = "⚠️ [Rust] 的掉寶只限略過的頻道，略過此遊戲。";
    EXPECT_EQ(c.game(), "Terraria");
    EXPECT_EQ(c.game(), "Terraria");
    EXPECT_EQ(count_of(c.lines, passed_over), 1u);
    // Asked for Rust all the same, the chooser loads nothing and asks Twitch nothing.
    const std::size_t asked = c.b.twitch.asked.size();
    EXPECT_FALSE(c.channel("Rust"));
    EXPECT_EQ(c.b.twitch.asked.size(), asked);
    EXPECT_EQ(count_of(c.lines, passed_over), 1u);
    // Another list says it again; the list written otherwise does not.
    c.skip_channels = "beta, alpha, gamma";
    EXPECT_EQ(c.game(), "Terraria");
    c.skip_channels = "gamma,beta,alpha";
    EXPECT_EQ(c.game(), "Terraria");
    // One line for the first list and one for the list with gamma. The last list holds the same
    // three names in another order and adds none.
    EXPECT_EQ(count_of(c.lines, passed_over), 2u);

    // With Rust the only target there is no game to watch.
    c.b.targets = "Rust";
    EXPECT_FALSE(c.game());
    c.skip_channels = "";
    EXPECT_EQ(c.game(), "Rust");
}

// The worker in its loop: a channel the user adds to the list while it is watched is left at once for
// another of the game.
TEST(ChannelsNeverWatched, TheWatchedChannelAddedToTheListIsLeftAtOnce) {
    using testing::ScriptedHttp;
    testing::WorkerRig rig;
    auto http = std::static_pointer_cast<ScriptedHttp>(rig.http);
    const double start = rig.clock->now();
    rig.attach_window();
    rig.api->save_games("Rust");
    const json listed = json::array({list_campaign("rust-1", "Rust", start, ordered_json::array({drop("r", 60)}))});
    http->set_handler([&](const std::string& query, std::size_t) -> std::string {
        const std::string kind = ScriptedHttp::kind_of(query);
        if (kind == "campaigns") return list_answer(listed).dump();
        if (kind == "inventory") return R"({"data": {"currentUser": {"inventory": {"dropCampaignsInProgress": []}}}})";
        if (kind == "streams") {
            return R"({"data": {"game": {"streams": {"edges": [
                {"node": {"type": "live", "title": "drops", "broadcaster": {"login": "alpha"}}},
                {"node": {"type": "live", "title": "drops", "broadcaster": {"login": "beta"}}}]}}}})";
        }
        return R"({"data": {"user": {"id": "1", "stream": {"id": "9", "type": "live", "game": {"name": "Rust"}}}}})";
    });
    // Picks the first stream of the answer, so the run begins on alpha. Both channels stay live
    // throughout, which leaves the skip list as the reason to move.
    rig.choice = 0;
    std::optional<double> skipped_at, beta_at;
    // The loop below holds this thread until it is stopped, so the test acts from this hook, which
    // runs after each virtual sleep: it skips alpha once past 300 seconds, notes when beta is
    // first watched, and stops the worker past 600.
    rig.clock->set_after_sleep([&](double) {
        const double elapsed = rig.clock->now() - start;
        if (!skipped_at && elapsed > 300) {
            skipped_at = elapsed;
            rig.api->set_skip_channels("Alpha");
        }
        if (!beta_at && rig.worker().current_channel() == "beta") beta_at = elapsed;
        if (elapsed > 600) rig.worker().stop();
    });
    rig.worker().start_worker_loop();
    // The hook refers to locals that are destroyed before the rig, so it is removed once the loop
    // has ended.
    rig.clock->set_after_sleep(nullptr);

    const auto loads = rig.window->loads();
    ASSERT_GE(loads.size(), 2u);
    EXPECT_EQ(loads[0], "http://127.0.0.1:9/alpha");
    EXPECT_EQ(loads.back(), "http://127.0.0.1:9/beta");
    // Exactly one load means alpha was neither reloaded while watched nor returned to after it was
    // skipped.
    EXPECT_EQ(std::count(loads.begin(), loads.end(), "http://127.0.0.1:9/alpha"), 1);
    const auto texts = rig.log_texts();
    EXPECT_EQ(count_of(texts, "⚠️ 頻道 alpha 已列入略過的頻道，立即切換頻道..."), 1u);
    ASSERT_TRUE(beta_at);
    // In virtual seconds: if alpha is skipped at 305, beta must be the current channel by 315.
    EXPECT_LE(*beta_at - *skipped_at, 10) << "left at once, not at the next rotation";
}

}  // namespace
}  // namespace lumbrake
