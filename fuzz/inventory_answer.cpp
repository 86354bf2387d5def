// The reader of the drops inventory: a drop check answered with the input, then good answers.
#include "fuzz/answer_world.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumbrake::fuzz;
    begin_input();
    AnswerWorld world("inventory", text_of(data, size));
    world.worker().check_drops();
    world.expect_consistent();
    world.worker().rotate_game();  // reads the active games the check left
    world.expect_consistent();
    world.expect_recovers();
    return 0;
}
