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
    world.worker().refresh_campaigns(world.rig.clock->monotonic());
    world.expect_consistent();
    world.worker().check_drops();  // merges the inventory's progress into the list's campaigns
    world.expect_consistent();
    world.worker().rotate_game();
    world.expect_consistent();
    world.expect_recovers();
    return 0;
}
