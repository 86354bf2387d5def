#include <exception>
#include <iostream>
#include <memory>

#include "app/compose.h"
#include "model/shell/single_start.h"
#include "platform/linux/gio_session_instance.h"

namespace lumbrake::app {

int start(std::vector<std::string> arguments) {
    // The program's objects are made once and never destroyed: the threads that nobody joins (tray,
    // worker, timers, bridge calls) use them until the process ends.
    Program* program = nullptr;
    prepare_process();
    try {
        const platform::Folders folders = platform::user_folders();
        // One instance a session: a later start hands over to the first and ends here.
        auto instance = std::make_shared<platform::GioSessionInstance>(platform::session_instance_id(folders.data));
        if (hand_over_start(*instance, arguments)) {
            std::cout.flush();
            return 0;
        }
        Overrides overrides;
        overrides.folders = folders;
        program = compose(std::move(arguments), std::move(overrides)).release();
        program->component.instance = instance;
    } catch (const std::exception& error) {
        // Nothing runs yet besides this thread.
        std::cerr << START_FAILED << error.what() << std::endl;
        return 1;
    }
    run_standalone(program->component);
}

}  // namespace lumbrake::app
