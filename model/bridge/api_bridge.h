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

private:
    Api& api_;
};

}  // namespace lumbrake
