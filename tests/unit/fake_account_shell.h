#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "model/bridge/account_shell.h"
#include "tests/support/fake_toolkit.h"

namespace lumbrake::testing {

// The shell the program hands the bridge, made of fakes: each account's window is a hidden window of
// `toolkit` whose storage is the account's folder, its stores are let go through `toolkit`, and its loop
// is not run: `loop_started` is told instead.
inline AccountShell fake_account_shell(FakeToolkit& toolkit, std::function<void()> loop_started) {
    AccountShell shell;
    shell.make_window = [&toolkit](const std::filesystem::path& storage, const std::string&) {
        platform::WindowOptions options;
        options.hidden = true;
        options.storage = storage;
        return toolkit.create_window(options);
    };
    shell.start_thread = [loop_started = std::move(loop_started)](std::function<void()>) { loop_started(); };
    shell.release_storage = [&toolkit](const std::filesystem::path& storage) { toolkit.release_storage(storage); };
    return shell;
}

}  // namespace lumbrake::testing
