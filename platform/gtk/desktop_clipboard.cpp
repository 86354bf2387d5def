#include "platform/gtk/desktop_clipboard.h"

#include <chrono>
#include <stdexcept>

#include <gtk/gtk.h>

#include "platform/gtk/loop_dispatcher.h"

namespace lumbrake::platform::gtk {

namespace {
// The loop answers within moments; one that does not (it has ended, it hangs) must not hold the caller.
constexpr std::chrono::milliseconds LOOP_LIMIT{10000};
}  // namespace

DesktopClipboard::DesktopClipboard(std::shared_ptr<LoopDispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}

void DesktopClipboard::put_text(const std::string& text) {
    try {
        dispatcher_->invoke(
            [text] {
                GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
                if (clipboard == nullptr) throw std::runtime_error("there is no clipboard");
                gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
            },
            LOOP_LIMIT);
    } catch (const WindowError& error) {
        throw std::runtime_error(error.what());
    }
}

}  // namespace lumbrake::platform::gtk
