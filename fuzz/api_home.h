#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/bridge/api.h"
#include "platform/desktop.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::fuzz {

// A desktop that records what it is asked to open.
class RecordingDesktop : public platform::Desktop {
public:
    void open_file(const std::filesystem::path& path) override;
    void open_uri(const std::string& uri) override;
    std::vector<std::string> opened() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

// The folders of a user's home in a temporary folder, and the bridge object made there as the program
// makes it (with a recording desktop, a fake worker window and a fake panel).
class ApiHome {
public:
    // The settings file holds `settings` when it is given.
    explicit ApiHome(const std::string* settings = nullptr);

    std::filesystem::path settings_file() const;

    testing::TempFolder home;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::unique_ptr<Api> api;

private:
    ApiContext context() const;
};

}  // namespace lumbrake::fuzz
