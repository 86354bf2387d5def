// The real parts the diagnostics report is made from and put on: GTK's clipboard, and the desktop's
// facts as GDK, the session bus, WebKitGTK and GStreamer give them, under the test's X server.

#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/desktop_clipboard.h"
#include "platform/gtk/desktop_facts.h"
#include "platform/gtk/gtk_toolkit.h"
#include "platform/gtk/loop_dispatcher.h"
#include "tests/support/engine_harness.h"

namespace lumbrake {
namespace {

using testing::EngineHarness;

TEST(DiagnosticsParts, TheClipboardHoldsTheTextAndTheFactsAreThisDesktops) {
    EngineHarness harness;
    auto& gtk = dynamic_cast<platform::gtk::GtkToolkit&>(harness.toolkit());
    platform::WindowOptions options;
    options.html = "<p>diagnostics</p>";
    options.hidden = true;
    harness.create_window(options);  // the loop runs while a window is open
    harness.run([&] {
        const std::string report = "Lumbrake diagnostics\n爐石戰記 line\n";
        platform::gtk::DesktopClipboard clipboard(gtk.dispatcher());
        clipboard.put_text(report);
        const std::string pasted = gtk.dispatcher()->invoke([] {
            gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
            std::string value = text != nullptr ? text : "";
            g_free(text);
            return value;
        });
        EXPECT_EQ(pasted, report);

        const platform::SystemFacts facts = platform::gtk::DesktopFacts(gtk.dispatcher()).gather();
        EXPECT_EQ(facts.display_backend, "x11");
        EXPECT_FALSE(facts.window_manager.empty());
        EXPECT_NE(facts.distribution, "unknown");
        EXPECT_EQ(facts.webkit_version, std::to_string(webkit_get_major_version()) + "." +
                                            std::to_string(webkit_get_minor_version()) + "." +
                                            std::to_string(webkit_get_micro_version()));
        EXPECT_EQ(facts.gstreamer_version.rfind("GStreamer 1.", 0), 0u) << facts.gstreamer_version;
        // The machine has the plugins that play Twitch's streams (scripts/install-deps installs them).
        EXPECT_TRUE(facts.h264_decoder);
        EXPECT_TRUE(facts.aac_decoder);
    });
}

}  // namespace
}  // namespace lumbrake
