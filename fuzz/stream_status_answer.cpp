// The reader of a channel's stream status: the main loop watches "alpha", the status asked after the
// drop check at 70 s is answered with the input, and the loop must go on checking (at 145 s).
#include "fuzz/answer_world.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumbrake::fuzz;
    begin_input();
    AnswerWorld world("status", text_of(data, size));
    world.fuzzed_until = 100;
    world.run_loop_until(160);
    const double start = world.rig.clock->now() - world.elapsed();
    bool checked_later = false;
    for (const double at : world.http->times_of("inventory")) checked_later = checked_later || at - start > 100;
    expect(checked_later, "the main loop stopped checking the drops after the answer");
    world.expect_consistent();
    world.expect_recovers();
    return 0;
}
