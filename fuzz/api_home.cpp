#include "fuzz/api_home.h"

#include "model/settings/settings_table.h"
#include "tests/support/fake_clock.h"

namespace lumbrake::fuzz {

void RecordingDesktop::open_file(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    opened_.push_back(path.string());
}

void RecordingDesktop::open_uri(const std::string& uri) {
    std::lock_guard lock(mutex_);
    opened_.push_back(uri);
}

std::vector<std::string> RecordingDesktop::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

ApiContext ApiHome::context() const {
    ApiContext c;
    c.folders = {home / "data", home / "temp", home / "resources", home / "webview", home / "autostart"};
    c.autostart = {home / "autostart", home / "lumbrake"};
    c.desktop = desktop;
    c.worker.clock = std::make_shared<testing::FakeClock>();
    return c;
}

std::filesystem::path ApiHome::settings_file() const { return settings::file_in(home / "data"); }

ApiHome::ApiHome(const std::string* settings) {
    if (settings != nullptr) {
        std::filesystem::create_directories(home / "data");
        testing::write_file(settings_file(), *settings);
    }
    api = std::make_unique<Api>(context());
    api->set_ui_window(std::make_shared<testing::FakeWebWindow>());
    api->browser_thread()._worker_window.set(std::make_shared<testing::FakeWebWindow>());
}

}  // namespace lumbrake::fuzz
