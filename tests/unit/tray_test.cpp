/*
 * Checks create_image, setup_tray and quit_app by what they return, print or tell the doubles
 * handed over in ShellState. The image tests compare pixels of images made from a resources
 * folder, often a temporary one. In the tray tests RecordingFactory keeps the menu and makes a
 * RecordingIcon whose run calls during_run, so clicks and language switches happen while
 * setup_tray is still running. The quit tests run in a child process, since quitting ends it, and
 * match the lines that JournalIcon, JournalWindow and end_process write to standard error.
 */
#include "model/shell/tray_menu.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model/bridge/api.h"
#include "model/language/language.h"
#include "tests/support/fake_clock.h"
#include "platform/linux/system_clock.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_folder.h"

namespace lumbrake {
namespace {

using platform::Image;
using platform::Rgb;
using testing::TempFolder;
using testing::read_file;
using testing::write_file;

// Built from a source path fixed at compile time, so the real icon is found from whatever
// directory the tests are started in.
const std::filesystem::path RESOURCES = std::filesystem::path(LUMBRAKE_SOURCE_DIR) / "格式範本";
const Rgb SLATE{73, 109, 137};
const Rgb WHITE{255, 255, 255};

// Pins the drawn fallback image: 64 by 64, no alpha plane, a white square on slate. A failed
// ASSERT returns from this helper only, so the calling test goes on after it.
void expect_generated(const Image& image) {
    ASSERT_EQ(image.width(), 64);
    ASSERT_EQ(image.height(), 64);
    EXPECT_TRUE(image.alpha_bytes().empty());
    struct Pixel {
        int x, y;
        Rgb colour;
    };
    // The points sit on both sides of the square's edges: 15 is slate and 16 white, 48 is white
    // and 49 slate. A square shifted or resized by one pixel fails here.
    const Pixel table[] = {
        {0, 0, SLATE},    {63, 0, SLATE},   {0, 63, SLATE},   {63, 63, SLATE},
        {15, 15, SLATE},  {16, 16, WHITE},  {48, 48, WHITE},  {49, 49, SLATE},
        {16, 48, WHITE},  {48, 16, WHITE},  {15, 32, SLATE},  {32, 49, SLATE},
        {32, 32, WHITE},
    };
    for (const auto& p : table) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(image.pixel(p.x, p.y), p.colour);
    }
    int white = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) white += image.pixel(x, y) == WHITE ? 1 : 0;
    }
    // Both edges belong to the square: 48 - 16 + 1 = 33 pixels a side, 1089 in all. The count
    // catches stray or missing white pixels that the sampled points do not touch.
    EXPECT_EQ(white, 33 * 33);
}

TEST(CreateImage, WithoutAnIconFileDrawsTheSlateSquare) {
    TempFolder resources;
    expect_generated(create_image(resources.path()));
    // A folder that does not exist has to give the same image as an empty one.
    expect_generated(create_image(resources / "no such folder"));
}

TEST(CreateImage, LoadsTheLargestIconOfTheProgramIcon) {
    const Image image = create_image(RESOURCES);
    ASSERT_EQ(image.width(), 256);
    ASSERT_EQ(image.height(), 256);
    // The tile's rounded corner is clear; the play sign in the middle is white.
    ASSERT_EQ(image.alpha_bytes().size(), 256u * 256u);
    EXPECT_EQ(image.alpha_bytes()[0], 0);
    EXPECT_EQ(image.pixel(135, 128), WHITE);
    // Alpha is one byte per pixel, row after row, so x 135, y 128 is at 128 * 256 + 135 = 32903.
    EXPECT_EQ(image.alpha_bytes()[128 * 256 + 135], 255);
}

// An icon file of PNG entries, in the given order of sizes, each entry filled with one shade.
std::string icon_file(const std::vector<int>& sizes) {
    std::vector<std::string> pngs;
    for (const int size : sizes) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
        // The fill value is RGBA, so adding the size changes only the alpha byte: 48 gives 0x40 +
        // 0x30 = 0x70 and the colour stays 10 20 30. From size 192 on the sum would carry into
        // blue.
        gdk_pixbuf_fill(pixbuf, 0x10203040u + static_cast<guint32>(size));
        gchar* buffer = nullptr;
        gsize length = 0;
        EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr));
        // The length is passed along because PNG data holds zero bytes, which would end a plain C
        // string early. The string copies the buffer, so it can be freed right after.
        pngs.emplace_back(buffer, length);
        g_free(buffer);
        g_object_unref(pixbuf);
    }
    // Icon files store numbers with the low byte first, whatever the byte order of the machine.
    auto put16 = [](std::string& out, unsigned value) {
        out += static_cast<char>(value & 0xff);
        out += static_cast<char>((value >> 8) & 0xff);
    };
    auto put32 = [&](std::string& out, std::size_t value) {
        put16(out, static_cast<unsigned>(value & 0xffff));
        put16(out, static_cast<unsigned>((value >> 16) & 0xffff));
    };
    std::string out;
    put16(out, 0);
    put16(out, 1);  // an icon
    put16(out, static_cast<unsigned>(sizes.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per size: with three sizes
    // the first PNG is at 6 + 48 = 54, the second at 54 plus the length of the first.
    std::size_t offset = 6 + 16 * sizes.size();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Width and height have one byte each, and the format writes 256 as 0.
        out += static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
        out += static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
        out += '\0';  // no palette
        out += '\0';
        put16(out, 1);   // planes
        put16(out, 32);  // bits per pixel
        put32(out, pngs[i].size());
        put32(out, offset);
        offset += pngs[i].size();
    }
    for (const auto& png : pngs) out += png;
    return out;
}

TEST(CreateImage, PicksTheLargestIconWhereverItStands) {
    TempFolder resources;
    // The largest size stands in the middle, so a loader that simply takes the first or the last
    // entry fails.
    write_file(resources / "logo.ico", icon_file({16, 48, 32}));
    const Image image = create_image(resources.path());
    EXPECT_EQ(image.width(), 48);
    // This point lies inside all three sizes, so the width above tells which entry was chosen and
    // this line that its pixels were decoded. The extra parentheses keep the commas of the braces
    // from splitting the macro's arguments.
    EXPECT_EQ(image.pixel(10, 10), (Rgb{0x10, 0x20, 0x30}));
}

TEST(CreateImage, BrokenIconFallsBackToTheDrawnImage) {
    const std::string real = read_file(RESOURCES / "logo.ico");
    struct Case {
        const char* label;
        std::function<void(const std::filesystem::path&)> make;
    };
    // Each case puts something different at the path of logo.ico, from no bytes at all to a
    // folder. All must end in the drawn image, with nothing printed and no exception.
    const Case cases[] = {
        {"empty file", [](const auto& path) { write_file(path, ""); }},
        {"not an image", [](const auto& path) { write_file(path, "this is not an icon"); }},
        {"truncated icon", [&](const auto& path) { write_file(path, real.substr(0, 120)); }},
        {"a PNG named .ico, cut short", [&](const auto& path) {
             // A PNG begins with an 8-byte signature and a 25-byte header chunk, so 60 bytes are
             // enough to recognise the format and size but end before the picture is complete.
             write_file(path, read_file(RESOURCES / "Pellagon.png").substr(0, 60));
         }},
        {"a folder", [](const auto& path) { std::filesystem::create_directory(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder resources;
        c.make(resources / "logo.ico");
        ::testing::internal::CaptureStdout();
        expect_generated(create_image(resources.path()));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "no message";
    }
}

// --- setup_tray with a recording tray toolkit ---

// What the program told the icon after making it: each set of labels and each title, in order.
struct IconWords {
    std::vector<std::vector<std::string>> labels;
    std::vector<std::string> titles;
};

// Holds references to the factory's counter and words, so the factory must outlive the icon. What
// the icon was told stays readable after setup_tray has returned and the icon is gone.
class RecordingIcon : public platform::TrayIcon {
public:
    RecordingIcon(std::function<void()> during_run, int& runs, IconWords& words)
        : during_run_(std::move(during_run)), runs_(runs), words_(words) {}
    void run() override {
        // Counted before the callback, so a loop that throws is counted too.
        ++runs_;
        if (during_run_) during_run_();
    }
    void stop() override {}
    void set_labels(const std::vector<std::string>& labels) override { words_.labels.push_back(labels); }
    void set_title(const std::string& title) override { words_.titles.push_back(title); }

private:
    std::function<void()> during_run_;
    int& runs_;
    IconWords& words_;
};

class RecordingFactory : public platform::TrayFactory {
public:
    std::unique_ptr<platform::TrayIcon> create(const std::string& icon_name, const Image& icon_image,
                                               const std::string& icon_title,
                                               std::vector<platform::TrayMenuItem> items) override {
        // Throws before anything is recorded, as a toolkit that cannot make an icon at all.
        if (!failure.empty()) throw std::runtime_error(failure);
        name = icon_name;
        image = icon_image;
        title = icon_title;
        menu = std::move(items);
        // The callback is copied into the icon here, so during_run must be set before setup_tray;
        // a later change does not reach this icon.
        return std::make_unique<RecordingIcon>(during_run, runs, words);
    }
    std::string failure;
    IconWords words;
    std::function<void()> during_run;
    std::string name, title;
    Image image;
    std::vector<platform::TrayMenuItem> menu;
    int runs = 0;
};

TEST(SetupTray, BuildsTheIconAndRunsItsLoop) {
    TempFolder resources;
    auto panel = std::make_shared<testing::FakeWebWindow>();
    RecordingFactory factory;
    // No api is set in this test, and the menu has two items and a plain title. The language test
    // sets one and gets a third item for pausing and a title with the account count.
    ShellState shell;
    shell.ui_window = panel;
    shell.resources = resources.path();
    shell.tray_factory = &factory;
    // During the loop the user clicks the icon's default item twice.
    factory.during_run = [&] {
        // The first click finds the item by its default mark, the second by its position. The two
        // recorded "show" calls therefore also prove that exactly one item is marked as default.
        for (auto& item : factory.menu) {
            if (item.is_default) item.action();
        }
        factory.menu.at(0).action();
    };
    ::testing::internal::CaptureStdout();
    setup_tray(shell);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(factory.name, "Lumbrake");
    EXPECT_EQ(factory.title, "Lumbrake");
    expect_generated(factory.image);
    ASSERT_EQ(factory.menu.size(), 2u);
    EXPECT_EQ(factory.menu[0].text, "開啟控制面板");
    EXPECT_TRUE(factory.menu[0].is_default);
    EXPECT_EQ(factory.menu[1].text, "完全退出");
    EXPECT_FALSE(factory.menu[1].is_default);
    EXPECT_EQ(factory.runs, 1);
    EXPECT_EQ(panel->calls(), (std::vector<std::string>{"show", "show"})) << "show, and nothing else";
}

// Every test that speaks English ends in Chinese, also when an assertion fails.
struct ChineseAfterwards {
    // A destructor is used because a failed ASSERT leaves the test by returning, which would skip
    // a reset written at the end of the test body.
    ~ChineseAfterwards() { set_current_language(Language::zh_TW); }
};

TEST(SetupTray, TheMenuAndTheTitleFollowTheLanguage) {
    ChineseAfterwards chinese_afterwards;
    TempFolder home;
    // Two accounts, every one paused: the title sums them up and names the pause.
    std::filesystem::create_directories(home / "data");
    write_file(home / "data" / "accounts.json", R"({"accounts": [{"id": "main"}, {"id": "a1"}]})");
    write_file(home / "data" / "data.json", R"({"paused": true})");
    ApiContext context;
    context.folders = {home / "data", home / "temp", home / "res", home / "web", home / "autostart"};
    context.autostart = {home / "autostart", "/opt/lumbrake/lumbrake"};
    context.worker.clock = std::make_shared<testing::FakeClock>();
    Api api(std::move(context));

    RecordingFactory factory;
    ShellState shell;
    shell.api = &api;
    shell.ui_window = std::make_shared<testing::FakeWebWindow>();
    shell.resources = home / "res";
    shell.tray_factory = &factory;
    IconWords english, chinese;
    std::vector<bool> paused;
    factory.during_run = [&] {
        // Emptied before the switch, so that only what this switch tells the icon is compared.
        factory.words = {};
        api.set_language("en");
        english = factory.words;
        // The items keep their actions: the second one still resumes and pauses every account.
        factory.menu.at(1).action();
        // data.json starts paused, so the first click gives false and the second true. The pause
        // is back in place before the switch to Chinese, whose title is expected to name it.
        paused.push_back(api.paused());
        factory.menu.at(1).action();
        paused.push_back(api.paused());
        factory.words = {};
        api.set_language("zh-TW");
        chinese = factory.words;
    };
    ::testing::internal::CaptureStdout();
    setup_tray(shell);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ASSERT_EQ(factory.menu.size(), 3u);
    EXPECT_EQ(factory.title, "Lumbrake — 0 個帳號掉寶中 ⏸️ 已暫停");
    // The labels are compared as a whole list, so one switch must send exactly one set. Titles may
    // be sent more than once, and only the last one counts.
    EXPECT_EQ(english.labels,
              (std::vector<std::vector<std::string>>{{"Open the control panel", "Pause / resume", "Quit completely"}}));
    ASSERT_FALSE(english.titles.empty());
    EXPECT_EQ(english.titles.back(), "Lumbrake — 0 account(s) earning ⏸️ Paused");
    EXPECT_EQ(paused, (std::vector<bool>{false, true}));
    EXPECT_EQ(chinese.labels, (std::vector<std::vector<std::string>>{{"開啟控制面板", "暫停 / 繼續", "完全退出"}}));
    ASSERT_FALSE(chinese.titles.empty());
    EXPECT_EQ(chinese.titles.back(), "Lumbrake — 0 個帳號掉寶中 ⏸️ 已暫停");
    // Once the icon is gone, a switch has nothing to tell and nothing fails.
    factory.words = {};
    EXPECT_NO_THROW(api.set_language("en"));
    EXPECT_TRUE(factory.words.labels.empty());
}

// The cases fail at different stages: no factory, a factory that throws, a loop that throws, and a
// menu action that throws inside the loop. In each, setup_tray must swallow the error and print
// one line.
TEST(SetupTray, FailureEndsOnlyTheTrayWithOneLine) {
    struct Case {
        const char* label;
        std::function<void(RecordingFactory&, ShellState&)> arrange;
    };
    const Case cases[] = {
        {"no tray can be made", [](RecordingFactory& f, ShellState&) { f.failure = "no tray host"; }},
        {"the loop fails", [](RecordingFactory& f, ShellState&) {
             f.during_run = [] { throw std::runtime_error("lost the session bus"); };
         }},
        {"the panel is gone when shown", [](RecordingFactory& f, ShellState& shell) {
             auto panel = std::make_shared<testing::FakeWebWindow>();
             panel->destroy();
             shell.ui_window = panel;
             f.during_run = [&f] { f.menu.at(0).action(); };
         }},
        {"no tray toolkit", [](RecordingFactory&, ShellState& shell) { shell.tray_factory = nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder resources;
        RecordingFactory factory;
        ShellState shell;
        shell.resources = resources.path();
        shell.tray_factory = &factory;
        // Runs after the defaults are set, so a case can replace them, as the last one does by
        // clearing tray_factory.
        c.arrange(factory, shell);
        ::testing::internal::CaptureStdout();
        EXPECT_NO_THROW(setup_tray(shell));
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(out.starts_with("tray error: ")) << out;
        // The first line break must be the last character, which means exactly one line. With
        // empty output both sides would be npos and agree, so the prefix check above is needed as
        // well.
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    }
}

// --- quit_app in a child process: the steps and the exit status ---

// Writes one line to standard error at once; the parent reads what the child wrote before it ended.
void note(const std::string& line) {
    const std::string text = line + "\n";
    // Written straight to the descriptor, because _Exit does not flush buffered streams and the
    // lines would be lost.
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
}

// Notes its destruction, and the worker's state at that moment, before it throws. A failing window
// thus leaves the same journal line as a working one.
class JournalWindow : public testing::FakeWebWindow {
public:
    JournalWindow(std::string name, Api& api, bool fails) : name_(std::move(name)), api_(api), fails_(fails) {}
    void destroy() override {
        note(name_ + ".destroy, worker " + (api_.browser_thread().is_running ? "running" : "stopped"));
        if (fails_) throw platform::WindowError("the window is gone");
    }

private:
    std::string name_;
    Api& api_;
    bool fails_;
};

class JournalIcon : public platform::TrayIcon {
public:
    explicit JournalIcon(bool fails) : fails_(fails) {}
    void run() override {}
    void stop() override {
        note("icon.stop");
        if (fails_) throw std::runtime_error("the icon is gone");
    }

private:
    bool fails_;
};

// The body of the child process: sets up an Api, two windows and an icon, of which the one named
// by `failing` throws, then quits. An empty name lets every step succeed.
void quit_in_this_process(const std::filesystem::path& folder, const std::string& failing) {
    alarm(30);  // a child that hangs is ended, and fails the test
    ApiContext context;
    context.folders.data = folder / "config";
    context.folders.temp = folder / "temp";
    context.folders.resources = folder / "resources";
    context.autostart = {folder / "autostart", "/opt/lumbrake/lumbrake"};
    auto clock = std::make_shared<platform::SystemClock>();
    context.worker.clock = clock;
    // Timers are dropped without being run, so no delayed callback can add to the journal.
    context.worker.start_timer = [](double, std::function<void()>) {};
    context.worker.random_index = [](std::size_t) { return std::size_t{0}; };
    Api api(std::move(context));
    auto panel = std::make_shared<JournalWindow>("panel", api, failing == "panel");
    auto worker_window = std::make_shared<JournalWindow>("worker_window", api, failing == "worker_window");
    api.browser_thread().set_worker_window(worker_window);

    // The worker in a long sleep, and a request that never answers: neither is waited for.
    std::thread([clock] { clock->sleep(3600); }).detach();
    // The temporary promise lives until the end of the whole expression, so the wait is never
    // released by a broken promise and lasts for good.
    std::thread([] { std::promise<void>().get_future().wait(); }).detach();

    ShellState shell;
    shell.api = &api;
    shell.ui_window = panel;
    shell.worker_window = worker_window;
    // The status is noted first, then the folder is removed. The folder is captured by value, and
    // removal errors are ignored so that they cannot change the exit status.
    shell.end_process = [folder](int status) {
        note("end(" + std::to_string(status) + ")");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);  // nothing else cleans up after _Exit
        std::_Exit(status);
    };
    JournalIcon icon(failing == "icon");
    quit_app(shell, icon);
    // Reached only if quitting did not end the process. The extra line then breaks the expected
    // text, which must stop after the end line.
    note("quit_app returned");
}

TEST(QuitApp, StopsEverythingInOrderAndEndsTheProcessWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: other tests may have left threads
    const std::string expected =
        "^icon\\.stop\n"
        "panel\\.destroy, worker stopped\n"
        "worker_window\\.destroy, worker stopped\n"
        "end\\(0\\)\n$";
    // The expected journal is the same for all four runs: a step that throws must neither keep the
    // later steps from running nor change the exit status.
    for (const std::string failing : {"", "icon", "panel", "worker_window"}) {
        SCOPED_TRACE("failing step: " + (failing.empty() ? std::string("none") : failing));
        TempFolder folder;
        EXPECT_EXIT(quit_in_this_process(folder.path(), failing), ::testing::ExitedWithCode(0), expected);
    }
}

}  // namespace
}  // namespace lumbrake
