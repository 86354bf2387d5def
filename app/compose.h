#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gui.h"
#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/folders.h"

namespace lumbrake::platform::gtk {
class GtkToolkit;
}

namespace lumbrake::app {

// What a whole-program test or a benchmark puts in place of the program's own parts. Whatever is left
// empty is the real part, made exactly as the installed program makes it.
struct Overrides {
    std::optional<Endpoints> endpoints;                // Twitch's addresses (a stand-in's)
    std::optional<platform::Folders> folders;          // data, temp, resources, web engine, autostart
    std::optional<platform::AutostartPlace> autostart;
    // The clock of the worker and of the program's background work (a benchmark scales time).
    std::shared_ptr<platform::Clock> clock;
    platform::TrayFactory* tray = nullptr;              // not owned: it outlives the program
    std::shared_ptr<platform::Desktop> desktop;
    // The toolkit the program is handed, made around the real one (a benchmark watches bridge calls).
    std::function<std::unique_ptr<platform::Toolkit>(platform::gtk::GtkToolkit&)> wrap_toolkit;
    // Told on the starting thread after each background thread the program has started.
    std::function<void()> thread_started;
};

// The program put together from its parts, ready for GUI or run_standalone. The parts live as long as
// this object; the program keeps it until the process ends, since threads that nobody joins use them.
struct Program {
    Component component;
    std::unique_ptr<platform::gtk::GtkToolkit> gtk;
    std::unique_ptr<platform::Toolkit> wrapped_toolkit;
    std::unique_ptr<platform::TrayFactory> own_tray;

    Program();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
};

// Readies the process before any other thread starts, the toolkit or the session bus is used: one
// allocator arena for all threads, and the program named to the desktop (PROGRAM_NAME: the windows'
// class and application id, matching the desktop entry Lumbrake.desktop). Once a process, later
// calls do nothing.
void prepare_process();

// Builds the program for this command line (the program's path first), the process readied first.
// Raises what a part raises when it cannot be made.
std::unique_ptr<Program> compose(std::vector<std::string> arguments, Overrides overrides = {});

// The installed program's start: one instance a session (a later start hands over to the first and
// returns 0 here), then the program composed and run until it ends the process.
int start(std::vector<std::string> arguments);

}  // namespace lumbrake::app
