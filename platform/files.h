#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrake::platform {

// What replace_file does when the path it is given is a symbolic link.
enum class AtLink {
    replace_target,  // the file the link points to is replaced and the link stays
    replace_link,    // the link itself is replaced by the new file; what it pointed to is left alone
};

// Who may read a file that the program writes.
enum class FileAccess {
    usual,       // as any new file: 0666 less the umask; a file replaced keeps its permission bits
    owner_only,  // the owner only: 0600; a file replaced keeps its bits ANDed with 0600 (narrowed, never widened)
};

// Replaces the content of `target` with `bytes` as one step: the bytes go to a new file in the same
// folder, which is flushed to disk and then renamed over `target`. A failure at any point leaves
// `target` as it was and removes the new file. The folder is not created. A symbolic link is handled
// as `at_link` says; the new file's permission bits are as `access` says, taken from the regular
// file it replaces (a link that is itself replaced gives none: what it points to is not ours).
// Raises std::runtime_error with a description on failure.
void replace_file(const std::filesystem::path& target, std::string_view bytes,
                  AtLink at_link = AtLink::replace_target, FileAccess access = FileAccess::usual);

// The whole content of the regular file at `path` (symbolic links followed). Raises
// std::runtime_error when it is not a file, cannot be read, or holds more than `max_bytes`.
std::string read_file(const std::filesystem::path& path,
                      std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Copies the file at `source` (symbolic links followed) to a new file `wanted`, or, when something
// by that name exists, to `wanted` with "-2", "-3", ... appended: nothing that exists is ever
// replaced. The copy has the source's permission bits (with FileAccess::owner_only, those ANDed with
// 0600) and is flushed to disk. Returns the path of the copy. Raises std::runtime_error on failure,
// leaving no partial copy.
std::filesystem::path copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& wanted,
                                       FileAccess access = FileAccess::usual);

// Keeps the file at `path` beside it, before a write replaces a file that could not be read, as
// "<name>.unreadable-<local date>" (or with "-2", "-3", ... after it when that name is taken), the
// owner's only. Gives the copy's path; none when there is no file there (nothing to lose; something
// else in its place makes the write itself fail). Raises std::runtime_error when no copy can be made.
std::optional<std::filesystem::path> keep_unreadable_copy(const std::filesystem::path& path);

// Creates `folder` and each missing folder of its path with mode 0700 (the owner's only), whatever
// the umask; folders that exist are left as they are. Raises std::runtime_error when a folder cannot
// be made or something on the path is not a folder.
void create_owner_only_folders(const std::filesystem::path& folder);

// Makes `folder` and everything beneath it readable by its owner only: creates `folder` (and its
// missing parents) when it does not exist, sets it and every folder beneath to 0700 and drops the
// group's and others' bits from every other file beneath. Symbolic links beneath are neither
// followed nor changed (a link named `folder` itself is followed: the user put the folder there).
// Raises std::runtime_error when `folder` cannot be made or set; returns the descriptions of the
// entries beneath that could not be set (empty when everything is private).
std::vector<std::string> make_private(const std::filesystem::path& folder);

// Removes `folder` and everything beneath it, for a folder the program made inside `within` (an
// account's web data store inside the program's data folder). Refused, with nothing removed, unless
// the real path of `folder`'s parent (symbolic links resolved) is `within`'s real path or lies
// beneath it, and `folder` itself is a folder, not a symbolic link (nor named "." or ".."): so
// `within` itself is never removed. Beneath `folder` no symbolic link is followed: a link is removed
// as a link, and what it points to is left alone, wherever it is. A `folder` that does not exist is
// no error. An entry that cannot be removed does not stop the others from being removed. Raises
// std::runtime_error with a description when refused or when anything was left.
void remove_folder_within(const std::filesystem::path& folder, const std::filesystem::path& within);

}  // namespace lumbrake::platform
