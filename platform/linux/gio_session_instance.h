#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/session_instance.h"

typedef struct _GApplication GApplication;

namespace lumbrake::platform {

// The session's instance as a GApplication's unique name on the session bus. The first instance
// takes requests as the application's actions "present" and "quit" (and its plain activation as
// "present"), dispatched by the default main context, which the toolkit's event loop runs.
class GioSessionInstance final : public SessionInstance {
public:
    explicit GioSessionInstance(std::string application_id);
    ~GioSessionInstance() override;

    GioSessionInstance(const GioSessionInstance&) = delete;
    GioSessionInstance& operator=(const GioSessionInstance&) = delete;

    InstanceClaim claim(InstanceRequest request) override;
    void set_handlers(std::function<void()> present, std::function<void()> quit) override;

    // What the actions call; shared with the signal handlers.
    struct Handlers {
        std::mutex mutex;
        std::function<void()> present;
        std::function<void()> quit;
    };

private:
    std::string id_;
    std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
    GApplication* application_ = nullptr;
};

// The application id of the program whose settings live in `data_folder`: programs with their own
// settings (and so their own sign-in and data file) do not share an instance.
std::string session_instance_id(const std::filesystem::path& data_folder);

// Whether the session bus is named in the environment (DBUS_SESSION_BUS_ADDRESS, or the bus socket
// in the user's runtime folder). Without one nothing is started to provide it.
bool session_bus_named();

}  // namespace lumbrake::platform
