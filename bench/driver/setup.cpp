/*
 * Lays out the benches' working folder: browser homes under `homes`, logs under `logs`. One
 * sign-in yields a cookie file, which each signed-in home then gets as its own copy, so `cookies`
 * must be set before such a home is asked for.
 */
#include <stdexcept>

#include "bench/driver/benches.h"
#include "bench/driver/child_process.h"

namespace lumbrake::bench {

using namespace std::chrono_literals;

// Wipes whatever an earlier call with the same name left, so a caller wanting warm runs must keep
// the returned path and not ask again.
std::filesystem::path BenchSetup::empty_home(const std::string& name) const {
    const auto home = work / "homes" / name;
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    return home;
}

std::filesystem::path BenchSetup::signed_in_home(const std::string& name) const {
    const auto home = empty_home(name);
    std::filesystem::create_directories(home / "webview");
    // The home was just emptied, so no older copy can be there to make copy_file throw; a missing
    // source still does.
    std::filesystem::copy_file(cookies, home / "webview" / "cookies.sqlite");
    return home;
}

std::filesystem::path BenchSetup::log_file(const std::string& name) const {
    std::filesystem::create_directories(work / "logs");
    return work / "logs" / (name + ".log");
}

std::filesystem::path sign_in_once(const BenchSetup& setup, const std::string& gql_url, const std::string& site_root) {
    const auto home = setup.empty_home("sign-in");
    bool signed_in = false;
    {
        ChildProcess program(setup.program, {"signin", gql_url, site_root, home.string()}, setup.log_file("sign-in"));
        const auto message = program.wait_for("signed_in", 90s);
        signed_in = message && message->value("signed_in", false);
        program.wait_end(20s);
    }
    reap_orphans(10s);
    const auto cookies = home / "webview" / "cookies.sqlite";
    // The program's word alone is not enough: the file must also be on disk, since later homes
    // copy it. It stays inside the "sign-in" home, so signing in again deletes it first.
    if (!signed_in || !std::filesystem::exists(cookies)) {
        throw std::runtime_error("the sign-in on the stand-in failed; see " + setup.log_file("sign-in").string());
    }
    return cookies;
}

}  // namespace lumbrake::bench
