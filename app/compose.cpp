#include "app/compose.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <utility>

#include "app/system_parts.h"
#include "model/bridge/bridge_texts.h"
#include "model/language/tr.h"
#include "model/settings/program_name.h"
#include "model/shell/tray_menu.h"
#include "platform/desktop_language.h"
#include "platform/gtk/appindicator_tray.h"
#include "platform/gtk/desktop_clipboard.h"
#include "platform/gtk/desktop_facts.h"
#include "platform/gtk/freedesktop_notifier.h"
#include "platform/gtk/gio_desktop.h"
#include "platform/gtk/gtk_toolkit.h"
#include "platform/gtk/program_identity.h"
#include "platform/linux/resolver_lookup.h"
#include "platform/memory.h"

namespace lumbrake::app {

Program::Program() = default;
Program::~Program() = default;

void prepare_process() {
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        platform::use_one_allocator_arena();
        platform::gtk::set_program_identity(PROGRAM_NAME);
    });
}

std::unique_ptr<Program> compose(std::vector<std::string> arguments, Overrides overrides) {
    // Before the toolkit starts: the allocator set up, the windows' class and application id matching
    // the desktop entry.
    prepare_process();

    auto program = std::make_unique<Program>();
    Component& component = program->component;
    component.arguments = std::move(arguments);

    const platform::Folders folders = overrides.folders ? *overrides.folders : platform::user_folders();
    component.api.folders = folders;
    component.api.autostart = overrides.autostart ? *overrides.autostart : platform::user_autostart_place();

    program->gtk = std::make_unique<platform::gtk::GtkToolkit>(folders.webview);
    if (overrides.wrap_toolkit) {
        program->wrapped_toolkit = overrides.wrap_toolkit(*program->gtk);
        component.toolkit = program->wrapped_toolkit.get();
    } else {
        component.toolkit = program->gtk.get();
    }

    if (overrides.tray != nullptr) {
        component.tray_factory = overrides.tray;
    } else {
        program->own_tray = std::make_unique<platform::gtk::AppIndicatorTrayFactory>(program->gtk->dispatcher());
        component.tray_factory = program->own_tray.get();
    }

    component.api.desktop = overrides.desktop ? overrides.desktop : std::make_shared<platform::gtk::GioDesktop>();
    // What the diagnostics report is made from, and where it goes.
    component.api.system_facts = std::make_shared<platform::gtk::DesktopFacts>(program->gtk->dispatcher());
    component.api.host_lookup = std::make_shared<platform::ResolverLookup>();
    component.api.clipboard = std::make_shared<platform::gtk::DesktopClipboard>(program->gtk->dispatcher());
    component.api.desktop_language = platform::desktop_language();

    // One executor runs the program's background work: the worker's timers, its main loop, the tray's
    // loop and what a later start asks for.
    const BackgroundWork work = system_background_work(std::move(overrides.clock));
    component.api.worker =
        system_worker_context(overrides.endpoints ? *overrides.endpoints : Endpoints{}, work);
    // Left running for days, the program frees far more than it keeps: what it freed goes back to
    // the system now and then, so that its memory follows what it holds, not the work it has done.
    keep_returning_free_memory(work, FREE_MEMORY_EVERY_SECONDS);
    // The logo is the program's icon at 128 pixels; a notification's action opens the panel, as the
    // tray's item does, in the language of now.
    component.api.worker.notifier = std::make_shared<platform::gtk::FreedesktopNotifier>(
        PROGRAM_NAME, PROGRAM_NAME, folders.resources / LOGO_FILE, [] { return tr(OPEN_ITEM); });

    component.start_background_thread = [executor = work.executor,
                                         told = std::move(overrides.thread_started)](std::function<void()> body) {
        executor->post(std::move(body));
        if (told) told();
    };
    component.end_process = [](int status) {
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(status);
    };
    return program;
}

}  // namespace lumbrake::app
