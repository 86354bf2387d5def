#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/web_window.h"

namespace lumbrake {

// What the worker needs of the program around it: the panel's log, channel and drops, the user's
// target games, and the panel window. The bridge implements it; the worker knows nothing else of it.
// Every operation may be called from any thread.
class WorkerHost {
public:
    virtual ~WorkerHost() = default;

    // Adds a time-stamped line to the panel's log.
    virtual void add_log(const std::string& text) = 0;
    // Shows the watched channel and the game it was chosen for (empty when none).
    virtual void update_channel(const std::string& channel_name, const std::string& game_tag) = 0;
    // Shows the latest drop records.
    virtual void update_drops(nlohmann::ordered_json items) = 0;
    // The user's target games text, as the panel last saved it.
    virtual std::string target_games() const = 0;
    // The panel window, or none before it is made.
    virtual std::shared_ptr<platform::WebWindow> panel_window() const = 0;
};

}  // namespace lumbrake
