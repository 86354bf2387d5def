#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "model/bridge/api.h"
#include "platform/desktop.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::fuzz {

// A desktop that opens nothing and fails the target when asked to open anything but a web address
// or a file in `allowed_files`.
class CheckedDesktop : public platform::Desktop {
public:
    explicit CheckedDesktop(std::filesystem::path allowed_files) : allowed_files_(std::move(allowed_files)) {}
    void open_file(const std::filesystem::path& path) override;
    void open_uri(const std::string& uri) override;

private:
    const std::filesystem::path allowed_files_;
};

// The folders of a user's home in a temporary folder, and the bridge object made there as the program
// makes it (with a checked desktop that allows the notice document's folder, a fake worker window and
// a fake panel).
class ApiHome {
public:
    // The settings file holds `settings` when it is given.
    explicit ApiHome(const std::string* settings = nullptr);

    std::filesystem::path settings_file() const;

    testing::TempFolder home;
    std::shared_ptr<CheckedDesktop> desktop = std::make_shared<CheckedDesktop>(home / "temp");
    std::unique_ptr<Api> api;

private:
    ApiContext context() const;
};

}  // namespace lumbrake::fuzz
