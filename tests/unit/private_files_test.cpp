// Who may read the files and folders the program writes, on real files: a file replaced keeps or
// narrows its permission bits, a new one is made as its access says whatever the umask, symbolic
// links are handled as before, and folders made for the settings are the owner's only.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

using platform::AtLink;
using platform::FileAccess;

// Sets the process's umask for the scope of a test.
class Umask {
public:
    explicit Umask(mode_t mask) : before_(::umask(mask)) {}
    ~Umask() { ::umask(before_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t before_;
};

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

void set_mode(const std::filesystem::path& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; }

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

TEST(PrivateFiles, AReplacedFileIsNarrowedNeverWidenedAndANewOneIsMadeAsItsAccessSays) {
    struct Case {
        std::optional<mode_t> before;  // none: no file yet
        FileAccess access;
        mode_t umask;
        mode_t after;
    };
    const Case cases[] = {
        // The usual file: 0666 less the umask when new, its own bits when replaced.
        {std::nullopt, FileAccess::usual, 022, 0644},
        {std::nullopt, FileAccess::usual, 077, 0600},
        {0755, FileAccess::usual, 022, 0755},
        {0400, FileAccess::usual, 022, 0400},
        // The owner's only: exactly 0600 when new, whatever the umask; its bits ANDed with 0600.
        {std::nullopt, FileAccess::owner_only, 022, 0600},
        {std::nullopt, FileAccess::owner_only, 0, 0600},
        {std::nullopt, FileAccess::owner_only, 0277, 0600},
        {0644, FileAccess::owner_only, 022, 0600},
        {0666, FileAccess::owner_only, 0, 0600},
        {0640, FileAccess::owner_only, 022, 0600},
        {0755, FileAccess::owner_only, 022, 0600},
        {0600, FileAccess::owner_only, 022, 0600},
        {0400, FileAccess::owner_only, 022, 0400},  // read-only stays read-only
        {04600, FileAccess::owner_only, 022, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.before ? octal(*c.before) : std::string("new")) + " umask " + octal(c.umask) +
                     (c.access == FileAccess::owner_only ? " owner only" : " usual"));
        TempFolder folder;
        const auto path = folder / "data.json";
        if (c.before) {
            write_file(path, "old");
            set_mode(path, *c.before);
        }
        {
            Umask mask(c.umask);
            platform::replace_file(path, "new", AtLink::replace_target, c.access);
        }
        EXPECT_EQ(read_file(path), "new");
        EXPECT_EQ(octal(mode_of(path)), octal(c.after));
    }
}

TEST(PrivateFiles, SymbolicLinksAreHandledAsBefore) {
    struct Case {
        const char* label;
        AtLink at_link;
        FileAccess access;
        mode_t written;  // the mode of the file written
    };
    const Case cases[] = {
        {"the file the link names, narrowed", AtLink::replace_target, FileAccess::owner_only, 0600},
        {"the file the link names, as it was", AtLink::replace_target, FileAccess::usual, 0644},
        {"the link replaced by a new file of the owner's", AtLink::replace_link, FileAccess::owner_only, 0600},
        {"the link replaced by a usual new file", AtLink::replace_link, FileAccess::usual, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        const auto named = folder / "named.json";
        write_file(named, "old");
        set_mode(named, 0644);
        const auto link = folder / "data.json";
        std::filesystem::create_symlink("named.json", link);
        {
            Umask mask(027);
            platform::replace_file(link, "new", c.at_link, c.access);
        }
        if (c.at_link == AtLink::replace_target) {
            EXPECT_TRUE(std::filesystem::is_symlink(link));
            EXPECT_EQ(read_file(named), "new");
            EXPECT_EQ(octal(mode_of(named)), octal(c.written));
        } else {
            EXPECT_FALSE(std::filesystem::is_symlink(link));
            EXPECT_EQ(read_file(link), "new");
            EXPECT_EQ(octal(mode_of(link)), octal(c.written));
            EXPECT_EQ(read_file(named), "old") << "what the link named is left alone";
            EXPECT_EQ(octal(mode_of(named)), "0644");
        }
    }
}

TEST(PrivateFiles, ACopyOfTheOwnersOnlyIsNarrowedToo) {
    struct Case {
        mode_t source;
        FileAccess access;
        mode_t copy;
    };
    const Case cases[] = {
        {0644, FileAccess::owner_only, 0600},
        {0400, FileAccess::owner_only, 0400},
        {0644, FileAccess::usual, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(octal(c.source));
        TempFolder folder;
        const auto source = folder / "data.json";
        write_file(source, "{not json");
        set_mode(source, c.source);
        const auto copy = platform::copy_to_new_file(source, folder / "data.json.unreadable-2026-01-01", c.access);
        EXPECT_EQ(read_file(copy), "{not json");
        EXPECT_EQ(octal(mode_of(copy)), octal(c.copy));
    }
}

TEST(PrivateFolders, EveryFolderMadeIsTheOwnersOnlyAndThoseThereAreLeftAsTheyAre) {
    TempFolder home;
    std::filesystem::create_directory(home / "config");
    set_mode(home / "config", 0755);
    const auto data = home / "config" / "quorvane" / "Lumbrake";
    {
        Umask mask(0);  // a umask that would leave folders open to everyone
        platform::create_owner_only_folders(data);
    }
    EXPECT_EQ(octal(mode_of(home / "config")), "0755") << "an existing folder is left as it is";
    EXPECT_EQ(octal(mode_of(home / "config" / "quorvane")), "0700");
    EXPECT_EQ(octal(mode_of(data)), "0700");

    // Once there, nothing changes: not even a folder the user opened since.
    set_mode(data, 0750);
    platform::create_owner_only_folders(data);
    EXPECT_EQ(octal(mode_of(data)), "0750");

    // A umask that takes the owner's own bits does not keep the program out of its folder.
    {
        Umask mask(0277);
        platform::create_owner_only_folders(home / "cache" / "temp");
    }
    EXPECT_EQ(octal(mode_of(home / "cache")), "0700");
    EXPECT_EQ(octal(mode_of(home / "cache" / "temp")), "0700");

    // A folder reached through a symbolic link is used as it is; a file on the way is refused.
    std::filesystem::create_directory_symlink(data, home / "linked");
    platform::create_owner_only_folders(home / "linked" / "inner");
    EXPECT_EQ(octal(mode_of(data / "inner")), "0700");
    write_file(home / "file", "");
    EXPECT_THROW(platform::create_owner_only_folders(home / "file" / "Lumbrake"), std::runtime_error);
}

}  // namespace
}  // namespace lumbrake::testing
