#include "model/bridge/api_bridge.h"

#include <functional>
#include <map>

namespace lumbrake {

namespace {

using Arguments = nlohmann::ordered_json;
using Result = nlohmann::ordered_json;

void expect_count(const std::string& name, const Arguments& arguments, std::size_t count) {
    if (arguments.size() != count) {
        throw platform::BridgeError(name + " takes " + std::to_string(count) + " argument(s), not " +
                                    std::to_string(arguments.size()));
    }
}

std::string text_argument(const std::string& name, const Arguments& arguments) {
    expect_count(name, arguments, 1);
    if (!arguments[0].is_string()) throw platform::BridgeError(name + " takes a text");
    return arguments[0].get<std::string>();
}

bool flag_argument(const std::string& name, const Arguments& arguments) {
    expect_count(name, arguments, 1);
    if (!arguments[0].is_boolean()) throw platform::BridgeError(name + " takes true or false");
    return arguments[0].get<bool>();
}

}  // namespace

nlohmann::ordered_json ApiBridge::call_operation(const std::string& name, const Arguments& arguments) {
    static const std::map<std::string, std::function<Result(Api&, const std::string&, const Arguments&)>>
        operations = {
            {"get_initial_state",
             [](Api& api, const std::string& op, const Arguments& args) {
                 expect_count(op, args, 0);
                 return api.get_initial_state();
             }},
            {"get_images",
             [](Api& api, const std::string& op, const Arguments& args) {
                 expect_count(op, args, 0);
                 return api.get_images();
             }},
            {"save_games",
             [](Api& api, const std::string& op, const Arguments& args) {
                 api.save_games(text_argument(op, args));
                 return Result();
             }},
            {"toggle_browser",
             [](Api& api, const std::string& op, const Arguments& args) {
                 api.toggle_browser(flag_argument(op, args));
                 return Result();
             }},
            {"toggle_startup",
             [](Api& api, const std::string& op, const Arguments& args) {
                 api.toggle_startup(flag_argument(op, args));
                 return Result();
             }},
            {"open_copyright",
             [](Api& api, const std::string& op, const Arguments& args) {
                 expect_count(op, args, 0);
                 api.open_copyright();
                 return Result();
             }},
            {"open_url",
             [](Api& api, const std::string& op, const Arguments& args) {
                 api.open_url(text_argument(op, args));
                 return Result();
             }},
        };
    const auto found = operations.find(name);
    if (found == operations.end()) throw platform::BridgeError("unknown operation: " + name);
    return found->second(api_, name, arguments);
}

}  // namespace lumbrake
