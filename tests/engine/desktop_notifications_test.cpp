// Desktop notifications through GIO's D-Bus client, against a notification service on a private
// session bus (a dbus-daemon of the test's own).
#include <gio/gio.h>
#include <unistd.h>
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gtk/freedesktop_notifier.h"
#include "tests/support/notification_service.h"
#include "tests/support/temp_folder.h"

namespace lumbrake {
namespace {

using namespace std::chrono_literals;
using testing::NotificationService;
using testing::TempFolder;

// A session bus of the test's own for as long as it lives; DBUS_SESSION_BUS_ADDRESS names it.
class PrivateSessionBus {
public:
    PrivateSessionBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) { g_test_dbus_up(bus_); }
    ~PrivateSessionBus() {
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

private:
    GTestDBus* bus_;
};

// Collects what is written to standard error meanwhile.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const std::filesystem::path& file) : file_(file) {
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    std::string finish() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::string text;
        if (FILE* in = std::fopen(file_.c_str(), "r")) {
            char buffer[512];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
            std::fclose(in);
        }
        return text;
    }

private:
    std::filesystem::path file_;
    int saved_ = -1;
};

// Runs the default main context, where the notifier's answers and the service's signals arrive (the
// program's event loop), until `done` holds; false after `timeout`.
bool run_default_context_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(10000);
    }
    return true;
}

TEST(DesktopNotifications, TheServiceShowsEachNotificationWithNameIconAndAClickActivatesOnlyOurs) {
    PrivateSessionBus bus;
    NotificationService service;
    ASSERT_TRUE(service.wait_owned(30s));

    TempFolder temp;
    platform::gtk::FreedesktopNotifier notifier("Lumbrake", "Lumbrake", temp / "icon.png");
    std::atomic<int> activations{0};
    notifier.set_activation_handler([&] { ++activations; });

    notifier.notify("🎟️ 已領取 Twitch 掉寶", "已在 somechannel 自動點擊領取掉寶。");
    notifier.notify("second", std::string("not UTF-8: \xff"));
    ASSERT_TRUE(service.wait_received(2, 30s));
    const auto received = service.received();
    ASSERT_EQ(received.size(), 2u);
    const auto& first = received[0];
    EXPECT_EQ(first.app_name, "Lumbrake");
    EXPECT_EQ(first.replaces_id, 0u);
    EXPECT_EQ(first.app_icon, (temp / "icon.png").string());
    EXPECT_EQ(first.summary, "🎟️ 已領取 Twitch 掉寶");
    EXPECT_EQ(first.body, "已在 somechannel 自動點擊領取掉寶。");
    EXPECT_EQ(first.actions, (std::vector<std::string>{"default", "開啟控制面板"}));
    EXPECT_EQ(first.hints.at("desktop-entry"), "'Lumbrake'");
    EXPECT_EQ(first.expire_timeout, -1);
    EXPECT_EQ(received[1].body, "not UTF-8: \xef\xbf\xbd");

    // Another program's notification, another action, then a click on ours: one activation.
    service.invoke_action(99, "default");
    service.invoke_action(first.id, "other");
    service.invoke_action(first.id, "default");
    EXPECT_TRUE(run_default_context_until([&] { return activations.load() >= 1; }, 30s));
    EXPECT_EQ(activations.load(), 1);
}

// The action's words are asked at each notification: they follow the program's language.
TEST(DesktopNotifications, TheActionsWordsAreThoseOfEachNotificationsTime) {
    PrivateSessionBus bus;
    NotificationService service;
    ASSERT_TRUE(service.wait_owned(30s));
    TempFolder temp;
    std::string words = "Open the control panel";
    platform::gtk::FreedesktopNotifier notifier("Lumbrake", "Lumbrake", temp / "icon.png", [&] { return words; });
    notifier.notify("first", "in English");
    ASSERT_TRUE(service.wait_received(1, 30s));
    words = "開啟控制面板";
    notifier.notify("second", "in Chinese");
    ASSERT_TRUE(service.wait_received(2, 30s));
    const auto received = service.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].actions, (std::vector<std::string>{"default", "Open the control panel"}));
    EXPECT_EQ(received[1].actions, (std::vector<std::string>{"default", "開啟控制面板"}));
}

TEST(DesktopNotifications, WithoutAServiceNothingHappensAndNothingIsSaid) {
    PrivateSessionBus bus;
    TempFolder temp;
    StandardErrorCapture errors(temp / "stderr.txt");
    std::atomic<int> activations{0};
    {
        platform::gtk::FreedesktopNotifier notifier("Lumbrake", "Lumbrake", temp / "icon.png");
        notifier.set_activation_handler([&] { ++activations; });
        notifier.notify("nobody", "listens");

        // A service that comes later gets what is sent from then on, not what was lost.
        NotificationService service;
        ASSERT_TRUE(service.wait_owned(30s));
        notifier.notify("somebody", "listens");
        ASSERT_TRUE(service.wait_received(1, 30s));
        EXPECT_EQ(service.received().at(0).summary, "somebody");
        // Its click arrives after the failed call's answer: both have been handled once it is.
        service.invoke_action(service.received().at(0).id, "default");
        EXPECT_TRUE(run_default_context_until([&] { return activations.load() >= 1; }, 30s));
    }
    {
        // No bus at all.
        const std::string address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        g_setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (temp / "no-bus").string()).c_str(), TRUE);
        platform::gtk::FreedesktopNotifier notifier("Lumbrake", "Lumbrake", temp / "icon.png");
        notifier.notify("nobody", "listens");
        g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
    }
    EXPECT_EQ(errors.finish(), "");
}

}  // namespace
}  // namespace lumbrake
