// Web data stores of their own, in the real engine: windows given different storage folders share no
// cookies or site storage though their pages are of one origin, windows given one folder share them,
// and a store that is let go keeps what it holds on disk for the next window, or goes with its folder.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/engine_harness.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::StorageInUse;
using platform::WebWindow;
using platform::WindowOptions;

// A page of the loopback origin that says when it is there.
constexpr const char* SITE_PAGE = "<p id='site'>site</p>";
constexpr const char* PAGE_IS_THERE = "document.getElementById('site') !== null";

WindowOptions site_window(const LoopbackServer& server, std::optional<fs::path> storage) {
    WindowOptions options;
    options.title = "site";
    options.url = server.base_url() + "/";
    options.width = 400;
    options.height = 300;
    options.storage = std::move(storage);
    return options;
}

// What the page of `window` keeps for its origin: its cookies and its local storage's "who".
json kept(WebWindow& window) {
    return window.run_script("({cookie: document.cookie, who: localStorage.getItem('who')})").value_or(json());
}

json keeping(const std::string& cookie, const json& who) { return json{{"cookie", cookie}, {"who", who}}; }

// Signs the page of `window` in as `who`: a lasting cookie and an entry in local storage.
void sign_in(WebWindow& window, const std::string& who) {
    window.run_script("document.cookie = 'auth-token=" + who + "; max-age=86400; path=/';"
                      "localStorage.setItem('who', '" + who + "'); 1");
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A store folder as the toolkit lays it out: the owner's only, with its data and cache folders.
void expect_private_store(const fs::path& folder) {
    SCOPED_TRACE(folder.string());
    EXPECT_EQ(mode_of(folder), 0700u);
    for (const char* inner : {"data", "cache"}) {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder / inner))) << inner;
        EXPECT_EQ(mode_of(folder / inner), 0700u) << inner;
    }
}

// Windows made while the loop runs, destroyed when the test body leaves, however it leaves (so that
// the loop ends).
class LaterWindows {
public:
    explicit LaterWindows(platform::Toolkit& toolkit) : toolkit_(toolkit) {}
    ~LaterWindows() {
        for (auto& window : windows_) {
            try {
                window->destroy();
            } catch (const platform::WindowError&) {
                // destroyed by the test already
            }
        }
    }
    LaterWindows(const LaterWindows&) = delete;
    LaterWindows& operator=(const LaterWindows&) = delete;

    std::shared_ptr<WebWindow> make(const WindowOptions& options) {
        windows_.push_back(toolkit_.create_window(options));
        return windows_.back();
    }

private:
    platform::Toolkit& toolkit_;
    std::vector<std::shared_ptr<WebWindow>> windows_;
};

TEST(WebStores, FoldersKeepTheirPagesApartAndOneFolderIsOneStoreThatLastsOnDisk) {
    LoopbackServer server;
    server.set_get_handler([](const ReceivedRequest&) { return Reply(200, SITE_PAGE, "text/html"); });
    TempFolder own;
    TempFolder accounts;
    const fs::path first = accounts / "first";
    const fs::path second = accounts / "second";
    fs::create_directory_symlink(first, accounts / "first-by-a-link");

    EngineHarness harness(own.path());
    platform::Toolkit& toolkit = harness.toolkit();
    auto first_page = harness.create_window(site_window(server, first));
    auto second_page = harness.create_window(site_window(server, second));
    auto own_page = harness.create_window(site_window(server, std::nullopt));
    // On the loop thread, before the loop runs: a folder no window used is nothing to let go.
    EXPECT_NO_THROW(toolkit.release_storage(accounts / "never-used"));

    harness.run(
        [&] {
            LaterWindows later(toolkit);
            for (auto* window : {first_page.get(), second_page.get(), own_page.get()}) {
                ASSERT_TRUE(EngineHarness::wait_until(*window, PAGE_IS_THERE));
            }
            sign_in(*first_page, "first");
            EXPECT_EQ(kept(*first_page), keeping("auth-token=first", "first"));
            EXPECT_EQ(kept(*second_page), keeping("", nullptr)) << "another folder's page sees nothing of it";
            EXPECT_EQ(kept(*own_page), keeping("", nullptr)) << "nor does the toolkit's own store";
            sign_in(*second_page, "second");
            EXPECT_EQ(kept(*second_page), keeping("auth-token=second", "second"));
            EXPECT_EQ(kept(*first_page), keeping("auth-token=first", "first"));
            expect_private_store(first);
            expect_private_store(second);

            // The same folder, named through a link, is the same store.
            auto first_again = later.make(site_window(server, accounts / "first-by-a-link"));
            ASSERT_TRUE(EngineHarness::wait_until(*first_again, PAGE_IS_THERE));
            EXPECT_EQ(kept(*first_again), keeping("auth-token=first", "first"));

            // A store is kept while any of its windows is there, and the toolkit's own always.
            EXPECT_THROW(toolkit.release_storage(first), StorageInUse);
            first_again->destroy();
            EXPECT_THROW(toolkit.release_storage(first), StorageInUse);
            EXPECT_THROW(toolkit.release_storage(own.path()), StorageInUse);
            first_page->destroy();
            toolkit.release_storage(first);
            EXPECT_NO_THROW(toolkit.release_storage(first)) << "let go already";

            // Made anew from the folder, and mended private: what it holds lasted on disk.
            fs::permissions(first, static_cast<fs::perms>(0755));
            fs::permissions(first / "cookies.sqlite", static_cast<fs::perms>(0644));
            auto after_release = later.make(site_window(server, first));
            expect_private_store(first);
            EXPECT_EQ(mode_of(first / "cookies.sqlite"), 0600u);
            ASSERT_TRUE(EngineHarness::wait_until(*after_release, PAGE_IS_THERE));
            EXPECT_EQ(kept(*after_release), keeping("auth-token=first", "first"));
            EXPECT_EQ(kept(*second_page), keeping("auth-token=second", "second")) << "the other store is untouched";

            // Let go and removed, the store is gone: a window on the folder starts afresh.
            after_release->destroy();
            toolkit.release_storage(first);
            platform::remove_folder_within(first, accounts.path());
            auto fresh = later.make(site_window(server, first));
            expect_private_store(first);
            ASSERT_TRUE(EngineHarness::wait_until(*fresh, PAGE_IS_THERE));
            EXPECT_EQ(kept(*fresh), keeping("", nullptr));
        },
        std::chrono::seconds(150));
    // Once the loop has ended, a call from another thread fails at once.
    std::thread([&] { EXPECT_THROW(toolkit.release_storage(second), platform::WindowError); }).join();
}

}  // namespace
}  // namespace lumbrake::testing
