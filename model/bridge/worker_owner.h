#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/accounts/account.h"
#include "model/bridge/account_host.h"
#include "model/bridge/account_shell.h"
#include "model/worker/browser_thread.h"
#include "model/worker/worker_context.h"
#include "platform/web_window.h"

namespace lumbrake {

class Api;

// The workers' lifetime, one for each account: makes each account's BrowserThread for its host and
// owns it; starts, halts (an account paused or removed) and ends them; and each account's worker
// window and web data store beyond the first's. The first account's worker is made at once, as the
// program's one worker always was, and the shell gives it its window; the others' are made when the
// shell is handed over (start_accounts) or when an account is added. Its owner declares it last, so
// that the workers go before the parts their hosts hand their calls to. Any thread: one lock guards
// the list of workers and the pauses, never held across a window call or a worker's step.
class WorkerOwner {
public:
    // `api` must outlive this part; the workers call it from their own threads. `storage_root` is the
    // folder under which each added account has its web data store (the first account's is the
    // program's own).
    WorkerOwner(Api& api, WorkerContext context, std::filesystem::path storage_root);
    ~WorkerOwner();

    WorkerOwner(const WorkerOwner&) = delete;
    WorkerOwner& operator=(const WorkerOwner&) = delete;

    // The first account's worker (the one now: resumed, an account has a worker made afresh).
    BrowserThread& browser_thread();
    // Whether the user sees the worker window of `account`.
    bool is_visible(const std::string& account) const;
    // The first account's worker window, or none before the shell has made it.
    std::shared_ptr<platform::WebWindow> worker_window() const;
    // Every account's worker window (the first's first), for the quit.
    std::vector<std::shared_ptr<platform::WebWindow>> windows() const;

    // Shows or hides the worker window of `account`, as the panel's switch asks.
    void toggle_browser(const std::string& account, bool is_visible);
    // The user saved `games_str` as the target games: every worker is told, and a channel being
    // watched is left (with a log line) when its game is no longer one of them.
    // The user's rules changed: every worker takes them at its next step.
    void follow_rules();
    void follow_targets(const std::string& games_str);

    // The shell's parts: every account's worker starts now, unless paused (the first's in the window
    // the shell gave it, the others' in windows of their own).
    void start_accounts(AccountShell shell, const std::vector<Account>& accounts);
    // What the windows tell their account's worker now: a page process that ended, the user's close.
    // Nothing for an account that is gone (the close is then let through).
    void page_process_ended(const std::string& account, platform::PageEnd reason);
    bool on_worker_window_closing(const std::string& account);
    // An account beyond the first: its web data store (emptied first when `fresh`, for an account just
    // added), its window (shown for its sign-in when it needs one) and its worker, started unless the
    // account is paused. Raises when its window cannot be made (nothing of it runs then).
    void start(const Account& account, bool fresh);
    // Halts the account's worker and ends its page (paused), or starts it afresh (resumed). While every
    // account is paused (pause_all) the account's own pause is only noted: it counts once they resume.
    void pause(const std::string& account, bool paused);
    // Every account at once (the panel's and the tray's "暫停" / "繼續"): halts every worker and ends its
    // page, in the same way as an account's own pause; or starts afresh every one not paused on its
    // own, at once. Before the shell is handed over it only notes it: no account's worker starts then.
    // A second call with the same value does nothing.
    void pause_all(bool paused);
    bool all_paused() const;
    // Hears every change of pause_all (on the caller's thread, after the workers were told); the tray
    // names the pause in its title.
    void set_pause_listener(std::function<void(bool paused)> listener);
    // Halts the account's worker, closes its window and deletes its web data store (never through a
    // link, never the first account's), also of an account whose worker never ran. Raises when its
    // folder cannot be removed.
    void remove(const std::string& account);
    // At quit: every worker stops.
    void stop_all();

    // The web data store of an added account.
    std::filesystem::path storage_of(const std::string& account) const { return storage_root_ / "accounts" / account; }

private:
    // Tells when a worker's loop has ended, so that a worker made afresh never drives the window while
    // the one before it still finishes its step.
    class LoopEnd {
    public:
        void end();
        // Waits until the loop has ended, or `give_up` says true (asked every second).
        void wait(const std::function<bool()>& give_up);

    private:
        std::mutex mutex_;
        std::condition_variable ended_cv_;
        bool ended_ = false;
    };
    struct Running {
        std::string account;
        std::shared_ptr<AccountHost> host;
        std::shared_ptr<BrowserThread> worker;
        std::shared_ptr<platform::WebWindow> window;  // none for the first (the shell owns it)
        std::shared_ptr<LoopEnd> loop_end;            // none before its loop first runs
    };
    WorkerContext context_for(const std::string& account) const;
    std::shared_ptr<BrowserThread> make_worker(const std::shared_ptr<AccountHost>& host);
    // Runs the account's worker loop on a thread of the shell's, after the loop before it has ended.
    void run_loop(const std::string& account);
    std::optional<Running> find(const std::string& account) const;
    // The account's own pause and resume, carried out (see pause).
    void halt_worker(const Running& running);
    void resume_worker(const std::string& account);

    Api& api_;
    const WorkerContext context_;
    const std::filesystem::path storage_root_;
    const std::shared_ptr<SignInTurn> sign_in_turn_ = std::make_shared<SignInTurn>();
    const std::shared_ptr<GqlPace> gql_pace_;  // one for all accounts

    mutable std::mutex mutex_;  // guards shell_ and running_
    std::optional<AccountShell> shell_;
    std::vector<Running> running_;  // the first account's first
    std::set<std::string> held_;    // the accounts paused on their own
    bool all_paused_ = false;       // every account paused at once
    std::function<void(bool)> pause_listener_;
};

}  // namespace lumbrake
