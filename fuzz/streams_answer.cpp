// The reader of a game's live streams: a rotation answered with the input (after a good drop check
// made Hearthstone the game to search), then good answers.
#include "fuzz/answer_world.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumbrake::fuzz;
    begin_input();
    AnswerWorld world("streams", text_of(data, size));
    world.worker().check_drops();
    world.worker().rotate_game();
    world.expect_consistent();
    world.expect_recovers();
    return 0;
}
