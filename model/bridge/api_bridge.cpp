/*
 * Turns a request from the page, an operation's name with a JSON list of arguments, into a call on
 * Api and gives the answer back as JSON. One table holds, for each name, whether it has to wait
 * its turn and the function that checks the arguments before calling Api. runs_in_order only
 * answers from that table; the queueing itself is left to the caller, and call_operation runs the
 * operation at once on the calling thread. A wrong name, count or type raises BridgeError, while
 * exceptions from Api pass through unchanged.
 */
#include "model/bridge/api_bridge.h"

#include <functional>
#include <map>
#include <utility>

namespace lumbrake {

namespace {

using Arguments = nlohmann::ordered_json;
using Result = nlohmann::ordered_json;

// The count must match exactly, so extra arguments are refused too: set_paused with an empty list
// gives "set_paused takes 1 argument(s), not 0".
void expect_count(const std::string& name, const Arguments& arguments, std::size_t count) {
    if (arguments.size() != count) {
        throw platform::BridgeError(name + " takes " + std::to_string(count) + " argument(s), not " +
                                    std::to_string(arguments.size()));
    }
}

std::string text_argument(const std::string& name, const Arguments& arguments) {
    // Has to come before arguments[0]: reading an index past the end of a const JSON array is
    // undefined behaviour, not an exception.
    expect_count(name, arguments, 1);
    // Checked here so that the page gets a BridgeError naming the operation, instead of the JSON
    // library's own type error from get.
    if (!arguments[0].is_string()) throw platform::BridgeError(name + " takes a text");
    return arguments[0].get<std::string>();
}

bool flag_argument(const std::string& name, const Arguments& arguments) {
    expect_count(name, arguments, 1);
    // Only JSON true and false pass; 1, 0, null and the text "true" are refused, with no
    // conversion.
    if (!arguments[0].is_boolean()) throw platform::BridgeError(name + " takes true or false");
    return arguments[0].get<bool>();
}

// An account's id and a flag: ["a1", true].
std::pair<std::string, bool> account_and_flag(const std::string& name, const Arguments& arguments) {
    expect_count(name, arguments, 2);
    // Both types are checked before either value is taken, and one message covers both. Whether
    // the account exists is not checked here; that is left to Api.
    if (!arguments[0].is_string() || !arguments[1].is_boolean()) {
        throw platform::BridgeError(name + " takes an account and true or false");
    }
    return {arguments[0].get<std::string>(), arguments[1].get<bool>()};
}

struct Operation {
    // Commands that change settings or windows run one at a time in the order the user gave them,
    // so that quick clicks are saved and shown in that order; reads run at once.
    bool in_order;
    // The second argument is the operation's own name, passed in so that the shared argument
    // checks can put it in their messages.
    std::function<Result(Api&, const std::string&, const Arguments&)> run;
};

const std::map<std::string, Operation>& operations() {
    // Built at the first call and never changed afterwards. C++ makes the initialisation of a
    // local static safe across threads, and lookups in a const map need no lock, so reads that run
    // at once can share it.
    static const std::map<std::string, Operation> table = {
        {"get_initial_state",
         {false,
          [](Api& api, const std::string& op, const Arguments& args) {
              // Operations without arguments still check the count, so a call with a stray
              // argument fails before Api is touched.
              expect_count(op, args, 0);
              return api.get_initial_state();
          }}},
        {"get_images",
         {false,
          [](Api& api, const std::string& op, const Arguments& args) {
              expect_count(op, args, 0);
              return api.get_images();
          }}},
        {"get_campaigns",
         {false,
          [](Api& api, const std::string& op, const Arguments& args) {
              expect_count(op, args, 0);
              return api.get_campaigns();
          }}},
        {"get_game_order",
         {false,
          [](Api& api, const std::string& op, const Arguments& args) {
              expect_count(op, args, 0);
              return Result(api.game_order());
          }}},
        {"set_game_order",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              // The argument is checked first; if it is not one text, Api is never called. The
              // answer is the order now in force, which the page can show as it is.
              return Result(api.set_game_order(text_argument(op, args)));
          }}},
        {"get_rules",
         {false,
          [](Api& api, const std::string& op, const Arguments& args) {
              expect_count(op, args, 0);
              return Result(api.get_rules());
          }}},
        {"set_earn_hours",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              return Result(api.set_earn_hours(text_argument(op, args)));
          }}},
        {"set_skip_channels",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              return Result(api.set_skip_channels(text_argument(op, args)));
          }}},
        {"set_skip_drops",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              return Result(api.set_skip_drops(text_argument(op, args)));
          }}},
        {"set_when_idle",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              return Result(api.set_when_idle(text_argument(op, args)));
          }}},
        {"set_idle_channels",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              return Result(api.set_idle_channels(text_argument(op, args)));
          }}},
        {"set_paused",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              return Result(api.set_paused(flag_argument(op, args)));
          }}},
        {"set_language",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              return Result(api.set_language(text_argument(op, args)));
          }}},
        {"save_games",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              api.save_games(text_argument(op, args));
              // An empty Result is JSON null: the page learns that the command finished, and a
              // failure reaches it as an exception instead.
              return Result();
          }}},
        {"toggle_browser",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              // Acts on whichever account the page shows at that moment, so its order against
              // select_account matters: selecting a second account and then switching the browser
              // must reach the second one. Both are marked in_order for this.
              api.toggle_browser(flag_argument(op, args));
              return Result();
          }}},
        {"toggle_startup",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              return Result(api.toggle_startup(flag_argument(op, args)));
          }}},
        {"open_copyright",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              expect_count(op, args, 0);
              api.open_copyright();
              return Result();
          }}},
        {"copy_diagnostics",
         {false,
          [](Api& api, const std::string& op, const Arguments& args) {
              // Runs at once although it is a command: it changes no setting, and the report can
              // take seconds, during which clicks kept in order would have to wait behind it.
              expect_count(op, args, 0);
              api.copy_diagnostics();
              return Result();
          }}},
        {"get_webhook",
         {false,
          [](Api& api, const std::string& op, const Arguments& args) {
              expect_count(op, args, 0);
              return Result(api.webhook_shown());
          }}},
        {"set_webhook",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              return Result(api.set_webhook(text_argument(op, args)));
          }}},
        {"test_webhook",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              expect_count(op, args, 0);
              // Kept in order so that a test clicked right after set_webhook uses the address just
              // saved. False means no address is set, not that the webhook refused the notice.
              return Result(api.test_webhook());
          }}},
        {"add_account",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              expect_count(op, args, 0);
              // Gives the new account's id, which the page needs for pause_account, remove_account
              // and select_account.
              return Result(api.add_account());
          }}},
        {"pause_account",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              const auto [account, paused] = account_and_flag(op, args);
              api.pause_account(account, paused);
              return Result();
          }}},
        {"remove_account",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              api.remove_account(text_argument(op, args));
              return Result();
          }}},
        {"select_account",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              return Result(api.select_account(text_argument(op, args)));
          }}},
        {"open_url",
         {true,
          [](Api& api, const std::string& op, const Arguments& args) {
              api.open_url(text_argument(op, args));
              return Result();
          }}},
    };
    return table;
}

}  // namespace

nlohmann::ordered_json ApiBridge::call_operation(const std::string& name, const Arguments& arguments) {
    const auto found = operations().find(name);
    // The table is the whole list of what the page may call; a method of Api without an entry here
    // cannot be reached by name.
    if (found == operations().end()) throw platform::BridgeError("unknown operation: " + name);
    return found->second.run(api_, name, arguments);
}

bool ApiBridge::runs_in_order(const std::string& name) const {
    const auto found = operations().find(name);
    // An unknown name gives false instead of raising, so it is not queued and call_operation is
    // the one place that reports it.
    return found != operations().end() && found->second.in_order;
}

}  // namespace lumbrake
