#pragma once

#include "model/bridge/api.h"
#include "platform/bridge_object.h"

namespace lumbrake {

// Offers the panel page the operations of `Api` by name, checking each call's arguments.
class ApiBridge final : public platform::BridgeObject {
public:
    explicit ApiBridge(Api& api) : api_(api) {}

    nlohmann::ordered_json call_operation(const std::string& name,
                                          const nlohmann::ordered_json& arguments) override;
    // The commands (save_games, set_game_order, set_webhook, test_webhook, toggle_browser,
    // toggle_startup, open_copyright, open_url) run in order; the reads (get_initial_state,
    // get_images, get_campaigns, get_game_order, get_webhook) do not.
    bool runs_in_order(const std::string& name) const override;

private:
    Api& api_;
};

}  // namespace lumbrake
