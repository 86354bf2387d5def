// The reader of the campaigns list and of a campaign's details: the list answered with the input (and
// the details of its campaigns, when it leaves them out, with the same input), then a drop check and a
// rotation that read both, then good answers.
#include "fuzz/answer_world.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumbrake::fuzz;
    begin_input();
    AnswerWorld world("campaigns", text_of(data, size));
    world.also_fuzzed("details");
    // Good answers of their own: an empty list, and "alpha" live on Hearthstone for the named channels.
    world.good_answers["campaigns"] = R"({"data": {"currentUser": {"id": "u1", "login": "viewer", "dropCampaigns": []}}})";
    world.good_answers["users"] = R"({"data": {"users": [{"id": "1", "login": "alpha",
        "stream": {"id": "9", "type": "live", "game": {"id": "1", "name": "Hearthstone"}}}]}})";
    world.worker().refresh_campaigns(world.rig.clock->monotonic());
    world.expect_consistent();
    world.worker().check_drops();  // merges the inventory's progress into the list's campaigns
    world.expect_consistent();
    world.worker().rotate_game();
    world.expect_consistent();
    // What the input's list said holds until the list is asked again, at its own rhythm (15 minutes):
    // then a good list replaces it, and the worker goes on as before.
    world.answer_well();
    world.worker().refresh_campaigns(world.rig.clock->monotonic() + 16 * 60);
    world.expect_recovers();
    return 0;
}
