#include "platform/gtk/window_parking.h"

#include <algorithm>
#include <functional>
#include <string>

#include "platform/gtk/window_placement.h"

namespace lumbrake::platform::gtk {

namespace {

// What the engine paused when the window was hidden plays again, muted.
constexpr const char* PLAY_PAUSED_MEDIA =
    "document.querySelectorAll('video, audio').forEach(function (media) {"
    "  media.muted = true;"
    "  if (media.paused) { var playing = media.play(); if (playing && playing.catch) playing.catch(function () {}); }"
    "});";
// The engine pauses a muted video when its page is hidden, a moment after the hide; once played
// again it plays on.
constexpr guint REPLAY_MILLISECONDS[] = {500, 1500, 4000};

void move_view_into(WebKitWebView* view, GtkWidget* container) {
    GtkWidget* widget = GTK_WIDGET(view);
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent == container) return;
    g_object_ref(widget);
    if (parent != nullptr) gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_container_add(GTK_CONTAINER(container), widget);
    g_object_unref(widget);
}

void run_later(guint milliseconds, std::function<void()> task) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, milliseconds,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

WindowParking::WindowParking(GtkWidget* window, WebKitWebView* view, int width, int height)
    : window_(window), view_(view), width_(std::max(width, 1)), height_(std::max(height, 1)) {
    if (!can_place_windows(window_)) return;
    host_ = gtk_window_new(GTK_WINDOW_POPUP);
    const gchar* title = gtk_window_get_title(GTK_WINDOW(window_));
    gtk_window_set_title(GTK_WINDOW(host_), title != nullptr ? title : "");
    gtk_window_set_accept_focus(GTK_WINDOW(host_), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(host_), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(host_), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(host_), TRUE);
    const int parked_height = std::max(1, parked_width * height_ / width_);
    gtk_window_set_default_size(GTK_WINDOW(host_), parked_width, parked_height);
    gtk_window_move(GTK_WINDOW(host_), parked_x, parked_y);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<WindowParking*>(self)->on_page_committed();
                     }),
                     this);
}

WindowParking::~WindowParking() {
    g_signal_handlers_disconnect_by_data(view_, this);
    if (undrawn_video_ != nullptr) webkit_user_style_sheet_unref(undrawn_video_);
    if (host_ != nullptr) gtk_widget_destroy(host_);
}

void WindowParking::show() {
    if (position_outside_every_screen()) {
        park();
    } else {
        present();
    }
}

void WindowParking::hide() { park(); }

void WindowParking::move(int x, int y) {
    position_ = GdkPoint{x, y};
    if (parked_) return;  // the position is used when the window is next shown
    if (position_outside_every_screen()) {
        park();
    } else {
        gtk_window_move(GTK_WINDOW(window_), x, y);
    }
}

bool WindowParking::position_outside_every_screen() const {
    if (!position_) return false;
    const GdkRectangle area{position_->x, position_->y, width_, height_};
    return outside_every_screen(window_, area);
}

void WindowParking::park() {
    const bool was_parked = parked_;
    parked_ = true;
    if (host_ == nullptr) {
        gtk_widget_hide(window_);
        if (!was_parked) play_paused_media_later();
        return;
    }
    // The page goes first, so that it is never without a mapped window for longer than this call.
    move_view_into(view_, host_);
    // A video that was drawn once stops when it is no longer drawn: it is drawn on until the next page.
    if (!drawn_since_load_) set_video_drawn(false);
    webkit_web_view_set_zoom_level(view_, static_cast<double>(parked_width) / width_);
    // Placed again before every map: a popup mapped anew may otherwise come up at the screen's corner.
    gtk_window_move(GTK_WINDOW(host_), parked_x, parked_y);
    gtk_widget_show(host_);
    gtk_widget_hide(window_);
}

void WindowParking::present() {
    parked_ = false;
    if (host_ != nullptr) {
        webkit_web_view_set_zoom_level(view_, 1.0);
        set_video_drawn(true);
        drawn_since_load_ = true;
        move_view_into(view_, window_);
        gtk_widget_hide(host_);
    }
    if (position_) gtk_window_move(GTK_WINDOW(window_), position_->x, position_->y);
    present_window(GTK_WINDOW(window_));
}

void WindowParking::on_page_committed() {
    drawn_since_load_ = !parked_;
    if (parked_) set_video_drawn(false);
}

void WindowParking::set_video_drawn(bool drawn) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    if (drawn && undrawn_video_ != nullptr) {
        webkit_user_content_manager_remove_style_sheet(content, undrawn_video_);
        webkit_user_style_sheet_unref(undrawn_video_);
        undrawn_video_ = nullptr;
    } else if (!drawn && undrawn_video_ == nullptr) {
        undrawn_video_ = webkit_user_style_sheet_new("video { visibility: hidden !important; }",
                                                     WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                     WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(content, undrawn_video_);
    }
}

void WindowParking::play_paused_media_later() {
    for (const guint delay : REPLAY_MILLISECONDS) {
        run_later(delay, [this, alive = lifetime_.token()] {
            alive.run([this] {
                if (!parked_) return;
                webkit_web_view_evaluate_javascript(view_, PLAY_PAUSED_MEDIA, -1, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr);
            });
        });
    }
}

}  // namespace lumbrake::platform::gtk
