// Standalone mode: the component is the main program.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "model/shell/gui.h"
#include "model/shell/single_start.h"
#include "app/system_parts.h"
#include "platform/folders.h"
#include "platform/linux/gio_session_instance.h"
#include "platform/gtk/appindicator_tray.h"
#include "platform/gtk/freedesktop_notifier.h"
#include "platform/gtk/gio_desktop.h"
#include "platform/gtk/gtk_toolkit.h"
#include "platform/gtk/program_identity.h"

int main(int argc, char** argv) {
    using namespace lumbrake;
    // The program's objects are made once and never destroyed: the threads that nobody joins (tray,
    // worker, timers, bridge calls) use them until the process ends.
    Component* component = nullptr;
    // The windows' class and application id match the desktop entry Lumbrake.desktop.
    platform::gtk::set_program_identity("Lumbrake");
    try {
        const platform::Folders folders = platform::user_folders();
        const std::vector<std::string> arguments(argv, argv + argc);
        // One instance a session: a later start hands over to the first and ends here.
        auto instance = std::make_shared<platform::GioSessionInstance>(platform::session_instance_id(folders.data));
        if (hand_over_start(*instance, arguments)) {
            std::cout.flush();
            return 0;
        }
        auto* toolkit = new platform::gtk::GtkToolkit(folders.webview);
        auto* tray = new platform::gtk::AppIndicatorTrayFactory(toolkit->dispatcher());

        component = new Component();
        component->arguments = arguments;
        component->instance = instance;
        component->toolkit = toolkit;
        component->tray_factory = tray;
        component->api.folders = folders;
        component->api.autostart = platform::user_autostart_place();
        component->api.desktop = std::make_shared<platform::gtk::GioDesktop>();
        component->api.worker = system_worker_context();
        // The logo is the program's icon at 128 pixels.
        component->api.worker.notifier = std::make_shared<platform::gtk::FreedesktopNotifier>(
            "Lumbrake", "Lumbrake", folders.resources / "Pellagon.png");
        component->start_background_thread = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
        component->end_process = [](int status) {
            std::cout.flush();
            std::cerr.flush();
            std::_Exit(status);
        };
    } catch (const std::exception& error) {
        // Nothing runs yet besides this thread.
        std::cerr << "Lumbrake could not start: " << error.what() << std::endl;
        return 1;
    }
    run_standalone(*component);
}
