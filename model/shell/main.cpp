// Standalone mode: the component is the main program.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

#include "model/shell/gui.h"
#include "platform/folders.h"
#include "platform/gtk/appindicator_tray.h"
#include "platform/gtk/gio_desktop.h"
#include "platform/gtk/gtk_toolkit.h"

int main(int argc, char** argv) {
    try {
        using namespace lumbrake;
        // The folders come first because the toolkit is built from one of them.
        const platform::Folders folders = platform::user_folders();
        platform::gtk::GtkToolkit toolkit(folders.webview);
        platform::gtk::AppIndicatorTrayFactory tray;

        // Holds plain pointers to the toolkit and the tray factory, so both are declared before it
        // and outlive it.
        Component component;
        component.arguments.assign(argv, argv + argc);
        component.toolkit = &toolkit;
        component.tray_factory = &tray;
        component.api.folders = folders;
        component.api.autostart = platform::user_autostart_place();
        component.api.desktop = std::make_shared<platform::gtk::GioDesktop>();
        component.api.worker = system_worker_context();
        // Detached, so that nothing has to join the thread; it may still be running when the
        // process ends.
        component.start_background_thread = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
        component.end_process = [](int status) {
            // std::_Exit flushes no streams and runs no destructors, so lines still buffered would
            // be lost without this.
            std::cout.flush();
            std::_Exit(status);
        };
        GUI(std::string("X"), std::string("X"), component);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "Lumbrake could not start: " << error.what() << std::endl;
        return 1;
    }
}
