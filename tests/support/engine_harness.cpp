/*
 * Splits a GUI test over two threads around a real GTK toolkit. run() hands the body to a driver
 * thread and stays in the toolkit's loop until the windows are gone, then joins the driver and
 * passes on whatever the body threw. The body polls pages with wait_until() while the loop stays
 * free to serve them.
 */
#include "tests/support/engine_harness.h"

#include <atomic>
#include <exception>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/gtk/gtk_toolkit.h"
#include "platform/gtk/script_bridge.h"

namespace lumbrake::testing {

EngineHarness::EngineHarness(std::filesystem::path storage) {
    if (storage.empty()) {
        // Held in a member declared before toolkit_, so the folder outlives the toolkit that uses
        // it.
        own_storage_ = std::make_unique<TempFolder>();
        storage = own_storage_->path();
    }
    toolkit_ = std::make_unique<platform::gtk::GtkToolkit>(storage);
}

EngineHarness::~EngineHarness() {
    // Calls still being carried out may use objects the test is about to free.
    platform::gtk::ScriptBridge::pool().wait_idle();
    toolkit_.reset();
}

platform::Toolkit& EngineHarness::toolkit() { return *toolkit_; }

std::shared_ptr<platform::WebWindow> EngineHarness::create_window(const platform::WindowOptions& options) {
    auto window = toolkit_->create_window(options);
    windows_.push_back(window);
    return window;
}

void EngineHarness::run(const std::function<void()>& body, std::chrono::seconds limit) {
    std::atomic<bool> finished{false};
    std::exception_ptr failure;
    auto windows = windows_;
    std::thread driver([&] {
        try {
            body();
        } catch (...) {
            // An exception that left the thread function would end the whole process. It is read
            // only after join(), so it needs no lock.
            failure = std::current_exception();
        }
        for (auto& window : windows) {
            try {
                window->destroy();
            } catch (const platform::WindowError&) {
                // already gone
            }
        }
        finished = true;
    });
    // A watchdog on the loop thread: a body that never returns must not hang the test run.
    struct Watch {
        std::atomic<bool>* finished;
        std::vector<std::shared_ptr<platform::WebWindow>>* windows;
        bool fired = false;
    } watch{&finished, &windows};
    const guint timer = g_timeout_add_seconds(
        static_cast<guint>(limit.count()),
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Watch*>(data);
            w->fired = true;
            for (auto& window : *w->windows) {
                try {
                    window->destroy();
                } catch (const platform::WindowError&) {
                }
            }
            return G_SOURCE_REMOVE;
        },
        &watch);
    toolkit_->run({});
    // A watchdog that fired has already removed itself by returning G_SOURCE_REMOVE, and GLib
    // complains when asked to remove an unknown source.
    if (!watch.fired) g_source_remove(timer);
    // The driver refers to locals of this function, so it must end before they do.
    driver.join();
    platform::gtk::ScriptBridge::pool().wait_idle();
    EXPECT_FALSE(watch.fired) << "the test body did not finish within " << limit.count() << " s";
    if (failure) std::rethrow_exception(failure);
}

bool EngineHarness::wait_until(platform::WebWindow& window, const std::string& condition,
                               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The double negation turns a truthy value such as a string or an element into a plain true,
    // which the is_boolean() test needs. A condition that throws, say on a name not yet defined,
    // counts as false.
    const std::string script = "(function(){ try { return !!(" + condition + "); } catch (e) { return false; } })()";
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            auto value = window.run_script(script);
            if (value && value->is_boolean() && value->get<bool>()) return true;
        } catch (const platform::WindowError&) {
            // the page may be loading
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace lumbrake::testing
