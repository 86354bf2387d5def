/*
 * Sets up an Api whose folders all lie under one home, with fake windows and a fake clock, and a
 * desktop that fails the run when the bridge opens something outside its limits. The constructor
 * puts the files on disk before it makes the Api, so they are there for anything it reads while
 * starting.
 */
#include "fuzz/api_home.h"

#include "fuzz/fuzz_support.h"
#include "model/bridge/address_scheme.h"
#include "model/settings/settings_table.h"
#include "tests/support/fake_clock.h"

namespace lumbrake::fuzz {

void CheckedDesktop::open_file(const std::filesystem::path& path) {
    // Only direct children pass, and the paths are compared as written: with /x allowed, /x/a.pdf
    // passes but /x/sub/a.pdf does not.
    expect(path.parent_path() == allowed_files_, "the bridge opened the file " + path.string());
}

void CheckedDesktop::open_uri(const std::string& uri) {
    const std::string scheme = uri_scheme(uri);
    expect(scheme == "http" || scheme == "https", "the bridge opened the address " + uri);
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
    // Null leaves the home without a settings file, whereas an empty text still writes one.
    if (settings != nullptr) {
        std::filesystem::create_directories(home / "data");
        testing::write_file(settings_file(), *settings);
    }
    // The notice document that open_copyright copies and opens.
    std::filesystem::create_directories(home / "resources");
    testing::write_file(home / "resources" / "版權宣告.pdf", "%PDF-1.4\n");
    api = std::make_unique<Api>(context());
    api->set_ui_window(std::make_shared<testing::FakeWebWindow>());
    api->browser_thread().set_worker_window(std::make_shared<testing::FakeWebWindow>());
}

}  // namespace lumbrake::fuzz
