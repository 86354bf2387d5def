/*
 * Runs startup() and unstartup() against real folders: each test makes a temporary folder, passes
 * an autostart path and a program path as an AutostartPlace, and then looks at what is on disk. A
 * result of std::nullopt means success, and a string is the reason for a failure. path_cases()
 * feeds two tests that look at the Exec value from both sides: one compares the exact text of the
 * file, the other decodes the value and expects the program and "--startup" back. The other tests
 * begin with something already in place, such as a link or a directory, and check which files
 * remain.
 */
#include "model/settings/startup.h"

#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace lumbrake {
namespace {

using testing::TempFolder;
using testing::read_file;
using testing::write_file;

// The text of a whole entry, compared for equality, so key order and the final newline count too.
// The exec argument goes in as it is: the caller supplies it already quoted and escaped.
std::string entry_with_exec(const std::string& exec) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Lumbrake\n"
           "Exec=" + exec + "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Lists everything in the folder, hidden names included, so a leftover working file shows up in a
// comparison. The folder must exist, because the iterator throws otherwise.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest allows one stdout capture at a time, so the action must not start a capture of its
// own.
std::string captured(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

// A failure gives its reason and prints nothing: the caller tells it.
void expect_reason(const std::function<std::optional<std::string>()>& action) {
    std::optional<std::string> reason;
    // The action runs inside the capture and hands its result out through the reference, so
    // silence and reason are checked from a single call.
    EXPECT_EQ(captured([&] { reason = action(); }), "");
    // Leaves the helper when there is no reason, so the dereference below never meets an empty
    // optional.
    ASSERT_TRUE(reason.has_value());
    EXPECT_FALSE(reason->empty());
}

struct PathCase {
    const char* label;
    // The path as the file system knows it, with no escaping beyond that of the C++ literal.
    std::string program;
    std::string exec;  // the Exec value as it stands in the file
};

// Two layers of escaping meet in the expected values. Quoting puts a backslash before a quotation
// mark, dollar sign, backtick or backslash, and the key-file format then doubles each backslash.
// So $HOME becomes \$HOME and stands in the file as \\$HOME, while a single backslash becomes two
// and then four. A percent sign is doubled instead, and the single quote, semicolon and Chinese
// characters stay as they are.
const std::vector<PathCase>& path_cases() {
    static const std::vector<PathCase> cases = {
        {"plain", "/opt/lumbrake/lumbrake", R"("/opt/lumbrake/lumbrake" --startup)"},
        {"spaces", "/home/ann/My Apps/lumbrake", R"("/home/ann/My Apps/lumbrake" --startup)"},
        {"quotation mark", "/srv/a\"b/lumbrake", R"("/srv/a\\"b/lumbrake" --startup)"},
        {"dollar sign", "/srv/$HOME/lumbrake", R"("/srv/\\$HOME/lumbrake" --startup)"},
        {"backslash", "/srv/a\\b/lumbrake", R"("/srv/a\\\\b/lumbrake" --startup)"},
        {"backtick", "/srv/`id`/lumbrake", R"("/srv/\\`id\\`/lumbrake" --startup)"},
        {"percent sign", "/srv/100%/lumbrake", R"("/srv/100%%/lumbrake" --startup)"},
        {"single quote and semicolon", "/srv/it's;x/lumbrake", R"("/srv/it's;x/lumbrake" --startup)"},
        {"Chinese", "/opt/遊戲 工具/lumbrake", R"("/opt/遊戲 工具/lumbrake" --startup)"},
    };
    return cases;
}

TEST(Startup, WritesTheEntryWithTheQuotedProgram) {
    for (const auto& c : path_cases()) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        const platform::AutostartPlace place{folder / "autostart", c.program};
        // The folder "autostart" does not exist yet, so this call has to create it as well as the
        // entry.
        EXPECT_EQ(captured([&] { EXPECT_EQ(startup("Lumbrake", place), std::nullopt); }), "");
        EXPECT_EQ(read_file(folder / "autostart" / "Lumbrake.desktop"), entry_with_exec(c.exec));
    }
}

// What a desktop session does with the Exec value: undo the key-file escapes, expand "%%", split it
// as a shell would.
std::vector<std::string> exec_arguments(const std::filesystem::path& entry) {
    // Each stage runs only when the one before it succeeded, so the shared error is set at most
    // once. A failure in any stage is reported below and leaves the result empty.
    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    std::vector<std::string> arguments;
    if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, &error)) {
        // Reading the value as a string undoes the key-file layer: \\$HOME in the file arrives
        // here as \$HOME.
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", &error);
        if (exec != nullptr) {
            std::string expanded;
            for (const char* p = exec; *p != '\0'; ++p) {
                expanded += *p;
                // Skips the second half of a pair, so "100%%/lumbrake" becomes "100%/lumbrake".
                // Looking at p[1] stays in bounds because the terminating zero follows the last
                // character.
                if (p[0] == '%' && p[1] == '%') ++p;
            }
            gchar** argv = nullptr;
            // Removes the quotation marks and the remaining backslashes and splits at unquoted
            // spaces. It expands neither variables nor backticks, so $HOME must come back
            // literally.
            if (g_shell_parse_argv(expanded.c_str(), nullptr, &argv, &error)) {
                for (gchar** a = argv; *a != nullptr; ++a) arguments.emplace_back(*a);
                g_strfreev(argv);
            }
            g_free(exec);
        }
    }
    if (error != nullptr) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    g_key_file_free(file);
    return arguments;
}

// The round trip of each awkward path. relative_path() drops the leading slash first, because
// joining a folder with an absolute path would discard the folder.
TEST(Startup, ExecParsesBackToTheProgramAndTheArgument) {
    for (const auto& c : path_cases()) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        // A real program file under the temporary folder, with the case's awkward characters.
        const auto program = folder.path() / std::filesystem::path(c.program).relative_path();
        std::filesystem::create_directories(program.parent_path());
        write_file(program, "#!/bin/sh\n");
        // GLib's lookup accepts only an executable file, so without this permission the loader
        // check below would fail.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const platform::AutostartPlace place{folder / "autostart", program};
        startup("Lumbrake", place);
        const auto entry = folder / "autostart" / "Lumbrake.desktop";
        EXPECT_EQ(exec_arguments(entry), (std::vector<std::string>{program.string(), "--startup"}));

        // GLib's own desktop-entry loader accepts the entry (it looks for the program before it
        // expands "%%", so it cannot find a program whose path holds a percent sign).
        if (c.program.find('%') == std::string::npos) {
            GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
            EXPECT_NE(info, nullptr);
            if (info != nullptr) g_object_unref(info);
        }
    }
}

// The second call must replace the entry rather than add to it; the exact name list also rules out
// a second or leftover file.
TEST(Startup, TwiceLeavesOneEntryWithTheLatestProgram) {
    TempFolder folder;
    startup("Lumbrake", {folder / "autostart", "/old/place/lumbrake"});
    startup("Lumbrake", {folder / "autostart", "/new/place/lumbrake"});
    EXPECT_EQ(names_in(folder / "autostart"), std::vector<std::string>{"Lumbrake.desktop"});
    EXPECT_EQ(read_file(folder / "autostart" / "Lumbrake.desktop"),
              entry_with_exec(R"("/new/place/lumbrake" --startup)"));
}

// What stood at the entry's place before: the entry is a file of its own afterwards, and a file that
// a link pointed to (the user's own launcher, often) is as it was.
TEST(Startup, ReplacesWhatStandsAtTheEntryNeverWhatALinkPointsTo) {
    const std::string launcher = "[Desktop Entry]\nName=My launcher\nExec=lumbrake\n";
    const struct {
        const char* label;
        bool link;
        // For the plain file row this means that the launcher text stands at the entry itself, as
        // there is no link.
        bool target_exists;
    } rows[] = {
        {"plain file", false, true},
        {"link to a user file", true, true},
        {"dangling link", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        TempFolder folder;
        const auto autostart = folder / "autostart";
        const auto entry = autostart / "Lumbrake.desktop";
        const auto users_file = folder / "my-launcher.desktop";
        std::filesystem::create_directories(autostart);
        // The user's file lies outside the autostart folder, so the name list below does not
        // include it.
        if (row.target_exists) write_file(row.link ? users_file : entry, launcher);
        if (row.link) std::filesystem::create_symlink(users_file, entry);

        EXPECT_EQ(startup("Lumbrake", {autostart, "/opt/lumbrake/lumbrake"}), std::nullopt);

        // is_symlink looks at the entry itself without following it, so a link that was merely
        // written through would be caught here.
        EXPECT_FALSE(std::filesystem::is_symlink(entry));
        EXPECT_EQ(read_file(entry), entry_with_exec(R"("/opt/lumbrake/lumbrake" --startup)"));
        EXPECT_EQ(names_in(autostart), std::vector<std::string>{"Lumbrake.desktop"});
        if (row.link) {
            // For the dangling link the target must still be missing: writing through the link
            // would have created it.
            EXPECT_EQ(std::filesystem::exists(users_file), row.target_exists) << "nothing made through the link";
            if (row.target_exists) {
                EXPECT_EQ(read_file(users_file), launcher) << "the user's file as it was";
            }
        }
    }
}

TEST(Startup, OtherEntriesAreUntouched) {
    TempFolder folder;
    const auto autostart = folder / "autostart";
    std::filesystem::create_directories(autostart);
    write_file(autostart / "Other.desktop", "[Desktop Entry]\nName=Other\n");
    // Shares its beginning with the entry's name, so a removal that matched by prefix would take
    // it too.
    write_file(autostart / "Lumbrake.desktop.bak", "backup");
    const platform::AutostartPlace place{autostart, "/opt/lumbrake/lumbrake"};

    startup("Lumbrake", place);
    EXPECT_EQ(names_in(autostart),
              (std::vector<std::string>{"Lumbrake.desktop", "Lumbrake.desktop.bak", "Other.desktop"}));
    EXPECT_EQ(captured([&] { EXPECT_EQ(unstartup("Lumbrake", place), std::nullopt); }), "");
    EXPECT_EQ(names_in(autostart), (std::vector<std::string>{"Lumbrake.desktop.bak", "Other.desktop"}));
    EXPECT_EQ(read_file(autostart / "Other.desktop"), "[Desktop Entry]\nName=Other\n");
    EXPECT_EQ(read_file(autostart / "Lumbrake.desktop.bak"), "backup");
}

// Removing an entry that is not there counts as success, without a message and without creating
// the folder.
TEST(Startup, UnstartupWithoutEntryIsDone) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "autostart");
    write_file(folder / "autostart" / "Other.desktop", "x");
    const platform::AutostartPlace place{folder / "autostart", "/opt/lumbrake/lumbrake"};
    EXPECT_EQ(captured([&] { EXPECT_EQ(unstartup("Lumbrake", place), std::nullopt); }), "");
    EXPECT_EQ(names_in(folder / "autostart"), std::vector<std::string>{"Other.desktop"});
    // Also when the folder itself is missing.
    EXPECT_EQ(unstartup("Lumbrake", {folder / "none", "/x"}), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));
}

TEST(Startup, FolderThatCannotBeMadeGivesTheReason) {
    TempFolder folder;
    // A regular file already holds the folder's name, so the directory cannot be created. Its
    // content must survive the attempt.
    write_file(folder / "autostart", "a file where the folder should be");
    const platform::AutostartPlace place{folder / "autostart", "/opt/lumbrake/lumbrake"};
    expect_reason([&] { return startup("Lumbrake", place); });
    EXPECT_EQ(read_file(folder / "autostart"), "a file where the folder should be");
}

TEST(Startup, EntryThatCannotBeReplacedGivesTheReason) {
    TempFolder folder;
    const auto autostart = folder / "autostart";
    // A directory at the entry's own name cannot be replaced by a file. The checks below want it
    // still there, with no partly finished file beside it.
    std::filesystem::create_directories(autostart / "Lumbrake.desktop");
    const platform::AutostartPlace place{autostart, "/opt/lumbrake/lumbrake"};
    expect_reason([&] { return startup("Lumbrake", place); });
    EXPECT_EQ(names_in(autostart), std::vector<std::string>{"Lumbrake.desktop"}) << "no file left behind";
    EXPECT_TRUE(std::filesystem::is_directory(autostart / "Lumbrake.desktop"));
}

TEST(Startup, ReadOnlyFolderGivesTheReason) {
    // The superuser can write regardless of the mode bits, so the expected failure would not
    // occur.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TempFolder folder;
    const auto autostart = folder / "autostart";
    std::filesystem::create_directories(autostart);
    // Without write permission no file can be created inside; read and execute remain so that
    // is_empty can still list the folder.
    std::filesystem::permissions(autostart, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const platform::AutostartPlace place{autostart, "/opt/lumbrake/lumbrake"};
    expect_reason([&] { return startup("Lumbrake", place); });
    EXPECT_TRUE(std::filesystem::is_empty(autostart));
}

}  // namespace
}  // namespace lumbrake
