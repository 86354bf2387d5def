#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lumbrake {

// What a save did besides writing, for the panel's log.
struct SaveReport {
    // Where a file that an earlier read could not use was kept before this save replaced it.
    std::optional<std::filesystem::path> kept_copy;
    // Why the save failed (the file is then as it was); empty after a save that worked.
    std::string error;
};

// The user's settings: an insertion-ordered map stored as data.json.
class Parameters {
public:
    // A settings file larger than this is refused at read like any unreadable file.
    static constexpr std::size_t max_file_bytes = 1024 * 1024;

    // The map with the defaults of the settings table (model/settings/settings_table.h).
    Parameters();

    // Writes the whole map to `path` (UTF-8, 4-space indent, CRLF, no line end after the last brace),
    // through a temporary file renamed over it (over the file a symbolic link points to). The map
    // holds a secret (the webhook address): a new file is made 0600, and an existing one keeps its
    // permission bits ANDed with 0600 (narrowed, never widened). The first save over a file that
    // read() could not use first keeps that file beside it as "data.json.unreadable-<date>" (never
    // replacing an earlier copy; its bits too ANDed with 0600), and does not write when the copy
    // cannot be made. Failures go to standard output as one line "save parameters error: ..." and
    // are reported (as UTF-8 text); nothing is raised to the caller.
    SaveReport save(const std::filesystem::path& path);

    // Merges the members of the JSON object in `path` into the map. A missing file changes nothing
    // silently; any other failure (not a file, over max_file_bytes, not UTF-8, a byte-order mark,
    // not JSON, nested too deeply, not an object) prints "read parameters error: ..." and leaves the
    // map and the file as they were, and gives that failure's description as UTF-8 text (no value
    // otherwise).
    std::optional<std::string> read(const std::filesystem::path& path);

    nlohmann::ordered_json parameters;

private:
    // A file that read() found but could not use, until a save has kept a copy of it.
    std::optional<std::filesystem::path> unusable_file_;
};

}  // namespace lumbrake
