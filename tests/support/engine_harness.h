#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {

// Runs the real WebKitGTK toolkit in a test: windows are made on the test's thread, which then runs
// the event loop while the test body runs on a second thread and drives the windows from there.
class EngineHarness {
public:
    // `storage`: the folder for cookies and site storage; a fresh temporary one when empty.
    explicit EngineHarness(std::filesystem::path storage = {});
    ~EngineHarness();

    platform::Toolkit& toolkit();

    // Makes a window (call before run()).
    std::shared_ptr<platform::WebWindow> create_window(const platform::WindowOptions& options);

    // Runs the event loop here while `body` runs on another thread. When the body returns, every
    // window made through this harness is destroyed, which ends the loop. Gives up (and fails the
    // test) after `limit`.
    void run(const std::function<void()>& body, std::chrono::seconds limit = std::chrono::seconds(60));

    // From the body: polls `condition` (a script whose value is true or false) every 50 ms until it
    // is true; returns false when `timeout` passes first. The default end is long: it only ends a wait
    // for something that is to happen, and a page's first load in a fresh web process takes more than
    // ten seconds on a busy two-core machine.
    static bool wait_until(platform::WebWindow& window, const std::string& condition,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

private:
    std::unique_ptr<TempFolder> own_storage_;
    std::unique_ptr<platform::Toolkit> toolkit_;
    std::vector<std::shared_ptr<platform::WebWindow>> windows_;
};

}  // namespace lumbrake::testing
