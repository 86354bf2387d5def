// Removing an account's web data store from the program's data folder, on real files: the folder goes
// with everything beneath it, symbolic links beneath go as links and what they point to stays, and
// nothing is removed when the folder is not strictly inside the folder it must lie in.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/text.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

namespace fs = std::filesystem;

// Whether anything (a link too) is at `path`.
bool there(const fs::path& path) { return fs::symlink_status(path).type() != fs::file_type::not_found; }

// A store as the toolkit lays it out, with a little of everything a web engine leaves there.
void make_store(const fs::path& store) {
    fs::create_directories(store / "data" / "localstorage");
    fs::create_directories(store / "cache" / "empty");
    write_file(store / "cookies.sqlite", "cookies");
    write_file(store / "data" / "localstorage" / ".hidden", "x");
    write_file(store / "data" / "read-only", "x");
    fs::permissions(store / "data" / "read-only", fs::perms::owner_read);
    // A named pipe is removed as a file, never opened (which would wait for a writer).
    ASSERT_EQ(::mkfifo((store / "cache" / "pipe").c_str(), 0600), 0);
    // A folder nobody may read or enter: still removed (it is empty, or the owner is root).
    fs::create_directories(store / "cache" / "closed");
    fs::permissions(store / "cache" / "closed", fs::perms::none);
}

TEST(FolderRemoval, RemovesTheFolderWithEverythingBeneath) {
    struct Case {
        const char* label;
        // The folder to remove and the one it must lie in, from the temporary home.
        std::function<fs::path(const fs::path& home)> folder;
        std::function<fs::path(const fs::path& home)> within;
    };
    const Case cases[] = {
        {"a store in the data folder", [](const fs::path& h) { return h / "data" / "store"; },
         [](const fs::path& h) { return h / "data"; }},
        {"named with a final slash", [](const fs::path& h) { return fs::path((h / "data" / "store").string() + "/"); },
         [](const fs::path& h) { return h / "data"; }},
        {"deeper down", [](const fs::path& h) { return h / "data" / "accounts" / "store"; },
         [](const fs::path& h) { return h / "data"; }},
        {"the data folder named through a link",
         [](const fs::path& h) { return h / "data" / "store"; },
         [](const fs::path& h) {
             fs::create_directory_symlink(h / "data", h / "linked-data");
             return h / "linked-data";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder home;
        const fs::path folder = c.folder(home.path());
        make_store(folder);
        write_file(home / "data" / "settings.json", "{}");
        platform::remove_folder_within(folder, c.within(home.path()));
        EXPECT_FALSE(there(folder));
        EXPECT_EQ(read_file(home / "data" / "settings.json"), "{}") << "only the folder goes";
    }
}

TEST(FolderRemoval, LinksBeneathGoAsLinksAndWhatTheyPointToStays) {
    TempFolder home;
    const fs::path data = home / "data";
    const fs::path store = data / "store";
    make_store(store);
    const fs::path elsewhere = home / "documents";
    fs::create_directories(elsewhere / "inner");
    write_file(elsewhere / "inner" / "letter.txt", "dear");
    write_file(home / "notes.txt", "mine");
    fs::create_directory_symlink(elsewhere, store / "data" / "to-a-folder");
    fs::create_symlink(home / "notes.txt", store / "to-a-file");
    fs::create_directory_symlink(data, store / "cache" / "to-the-data-folder");
    fs::create_directory_symlink("..", store / "to-its-parent");
    fs::create_symlink(home / "never-made", store / "dangling");

    platform::remove_folder_within(store, data);

    EXPECT_FALSE(there(store));
    EXPECT_EQ(read_file(elsewhere / "inner" / "letter.txt"), "dear");
    EXPECT_EQ(read_file(home / "notes.txt"), "mine");
    EXPECT_TRUE(fs::is_directory(data)) << "a link to the folder above is not followed";
}

TEST(FolderRemoval, RefusesWhatIsNotStrictlyInsideAndRemovesNothing) {
    struct Case {
        const char* label;
        // Given the home (holding "data" with the store "data/store", and "outside"), the folder to
        // remove; "data" is the folder it must lie in.
        std::function<fs::path(const fs::path& home)> folder;
        const char* refusal;  // a piece of the description
    };
    const Case cases[] = {
        {"a folder outside", [](const fs::path& h) { return h / "outside"; }, "not inside"},
        {"a folder whose name begins with the data folder's",
         [](const fs::path& h) {
             fs::create_directories(h / "data-old" / "store");
             return h / "data-old" / "store";
         },
         "not inside"},
        {"the data folder itself", [](const fs::path& h) { return h / "data"; }, "not inside"},
        {"the data folder itself, named with a final slash",
         [](const fs::path& h) { return fs::path((h / "data").string() + "/"); }, "not inside"},
        {"the data folder named through a dot", [](const fs::path& h) { return h / "data" / "."; }, "no folder"},
        {"the data folder named through a dot-dot", [](const fs::path& h) { return h / "data" / "store" / ".."; },
         "no folder"},
        {"a link to a store inside",
         [](const fs::path& h) {
             fs::create_directory_symlink(h / "data" / "store", h / "data" / "link");
             return h / "data" / "link";
         },
         "symbolic link"},
        {"a link to a folder outside",
         [](const fs::path& h) {
             fs::create_directory_symlink(h / "outside", h / "data" / "link");
             return h / "data" / "link";
         },
         "symbolic link"},
        {"a folder reached through a link that leaves the data folder",
         [](const fs::path& h) {
             fs::create_directory_symlink(h / "outside", h / "data" / "way-out");
             return h / "data" / "way-out" / "inner";
         },
         "not inside"},
        {"a file", [](const fs::path& h) { return h / "data" / "settings.json"; }, "not a folder"},
        {"a folder outside whose name is not UTF-8",
         [](const fs::path& h) {
             fs::create_directories(h / "outside" / "\xff\xfe");
             return h / "outside" / "\xff\xfe";
         },
         "not inside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder home;
        const fs::path data = home / "data";
        make_store(data / "store");
        write_file(data / "settings.json", "{}");
        fs::create_directories(home / "outside" / "inner");
        write_file(home / "outside" / "inner" / "letter.txt", "dear");
        const fs::path folder = c.folder(home.path());
        std::vector<fs::path> before;
        for (const auto& entry :
             fs::recursive_directory_iterator(home.path(), fs::directory_options::skip_permission_denied)) {
            before.push_back(entry.path());
        }

        try {
            platform::remove_folder_within(folder, data);
            ADD_FAILURE() << "removed " << folder;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
            EXPECT_TRUE(platform::is_valid_utf8(error.what())) << error.what();
        }
        for (const auto& path : before) EXPECT_TRUE(there(path)) << path << " was removed";
    }
}

TEST(FolderRemoval, AMissingFolderIsNoError) {
    TempFolder home;
    fs::create_directories(home / "data");
    write_file(home / "data" / "settings.json", "{}");
    for (const fs::path& folder : {home / "data" / "never-made", home / "data" / "settings.json" / "store"}) {
        SCOPED_TRACE(folder.string());
        EXPECT_NO_THROW(platform::remove_folder_within(folder, home / "data"));
    }
    EXPECT_EQ(read_file(home / "data" / "settings.json"), "{}");
}

}  // namespace
}  // namespace lumbrake::testing
