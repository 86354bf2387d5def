#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace lumbrake::testing {

// A desktop notification service for tests: owns org.freedesktop.Notifications on the session bus
// (a private one, see tests that start a GTestDBus), on a thread and main context of its own, records
// every notification it is given and answers with a new id, and plays the user clicking one.
class NotificationService {
public:
    struct Received {
        std::uint32_t id = 0;
        std::string app_name;
        std::uint32_t replaces_id = 0;
        std::string app_icon;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        std::map<std::string, std::string> hints;  // each hint's value printed as GVariant text
        std::int32_t expire_timeout = 0;
    };

    // Connects to the session bus and asks for the name; raises std::runtime_error when it cannot.
    NotificationService();
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // Waits until the name is ours; false after `timeout`.
    bool wait_owned(std::chrono::milliseconds timeout);
    // Waits until `count` notifications have come; false after `timeout`.
    bool wait_received(std::size_t count, std::chrono::milliseconds timeout);
    std::vector<Received> received() const;

    // Emits ActionInvoked(id, action) as a service does when the user clicks.
    void invoke_action(std::uint32_t id, const std::string& action);

    struct Impl;

private:
    Impl* impl_;
};

}  // namespace lumbrake::testing
