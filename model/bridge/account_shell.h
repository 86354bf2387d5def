#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/web_window.h"

namespace lumbrake {

// What the program gives the bridge to run the workers of the accounts beyond the first: their
// windows, made and wired as the first one is, their threads, and their web data stores.
struct AccountShell {
    // Makes the worker window of the account `account`, whose web data store is the folder `storage`,
    // its process ends and its closing told to that account's worker; raises when it cannot be made.
    std::function<std::shared_ptr<platform::WebWindow>(const std::filesystem::path& storage,
                                                       const std::string& account)>
        make_window;
    // Runs `body` on a thread of its own (a worker's loop).
    std::function<void(std::function<void()>)> start_thread;
    // The store in `storage` is no longer used (its window is gone): its folder may be removed.
    std::function<void(const std::filesystem::path& storage)> release_storage;
};

}  // namespace lumbrake
