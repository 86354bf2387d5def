#pragma once

#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

namespace lumbrake {

// The user's settings: an insertion-ordered map stored as data.json.
class Parameters {
public:
    // The map with the two defaults: "開機啟動" false, "target_games" "Hearthstone, Don't Starve Together".
    Parameters();

    // Writes the whole map to `path` (UTF-8, 4-space indent, CRLF, no line end after the last brace),
    // through a temporary file renamed over it. Failures go to standard output as one line
    // "save parameters error: ..."; nothing reaches the caller.
    void save(const std::filesystem::path& path = default_path());

    // Merges the members of the JSON object in `path` into the map. A missing file changes nothing
    // silently; any other failure prints "read parameters error: ..." and leaves the map as it was.
    void read(const std::filesystem::path& path = default_path());

    static std::filesystem::path default_path();

    nlohmann::ordered_json parameters;
};

}  // namespace lumbrake
