// The reader of the settings file: the program starts with the input as its data.json, shows its
// state, and saves; the settings read from the input survive a save and a read unchanged.
#include <string>

#include "fuzz/api_home.h"
#include "fuzz/fuzz_support.h"
#include "model/settings/parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumbrake;
    using namespace lumbrake::fuzz;
    begin_input();
    const std::string text = text_of(data, size);
    ApiHome home(&text);

    // The panel's first state is written for the page as strict JSON text.
    const std::string state = home.api->get_initial_state().dump();
    expect(!state.empty(), "no initial state");

    // What was read is what a save writes and a later start reads.
    Parameters read;
    read.read(home.settings_file());
    const auto copy = home.home / "copy.json";
    const SaveReport saved = read.save(copy);
    expect(saved.error.empty(), "the settings read cannot be saved: " + saved.error);
    Parameters again;
    again.read(copy);
    expect(again.parameters == read.parameters, "the settings changed through a save: " + read.parameters.dump() +
                                                    " became " + again.parameters.dump());

    // The program goes on saving the user's choices.
    home.api->save_games("Rust");
    Parameters after;
    after.read(home.settings_file());
    expect(after.parameters.value("target_games", nlohmann::ordered_json()) == "Rust",
           "the target games were not saved after the input: " + after.parameters.dump());
    return 0;
}
