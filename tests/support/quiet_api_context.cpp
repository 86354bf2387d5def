/*
 * Builds an ApiContext that keeps its folders inside the test's own folder and whose worker does
 * nothing by itself.
 */
#include "tests/support/quiet_api_context.h"

#include <functional>
#include <memory>

#include "tests/support/fake_clock.h"

namespace lumbrake::testing {

ApiContext quiet_api_context(const TempFolder& folder) {
    ApiContext context;
    context.folders.data = folder / "data";
    context.folders.temp = folder / "temp";
    context.folders.resources = folder / "resources";
    context.folders.webview = folder / "webview";
    context.folders.autostart = folder / "autostart";
    context.autostart = platform::AutostartPlace{folder / "autostart", folder / "lumbrake"};
    context.worker.clock = std::make_shared<FakeClock>();
    // Drops the callback, so work put on a timer never runs.
    context.worker.start_timer = [](double, std::function<void()>) {};
    // Picks the first entry whatever the count, which makes random choices repeatable.
    context.worker.random_index = [](std::size_t) { return std::size_t{0}; };
    return context;
}

}  // namespace lumbrake::testing
