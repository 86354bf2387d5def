/*
 * Keeps one entry per account in running_, each joining a host, a worker, a window and the end
 * signal of its latest loop. Methods copy what they need from the list under mutex_, release it,
 * and only then call workers or windows. Pausing halts a worker and blanks its page; resuming puts
 * a new worker on the same host and window and starts a new loop, which waits for the one before.
 * The account's own pauses (held_) and the pause of all (all_paused_) are kept apart, and a worker
 * is resumed only when neither holds it.
 */
#include "model/bridge/worker_owner.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "model/bridge/api.h"
#include "model/language/tr.h"
#include "model/worker/channels/target_games.h"
#include "platform/files.h"
#include "platform/thread_body.h"

namespace lumbrake {

namespace {

// What a paused account's window shows: nothing of the site, in an engine process of its own that
// holds next to nothing.
const std::string NO_PAGE = "about:blank";

}  // namespace

// Sets the flag under the lock, so a waiter that has just tested it and is about to sleep cannot
// miss the notification.
void WorkerOwner::LoopEnd::end() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    ended_cv_.notify_all();
}

// Wakes at least once a second because nothing notifies ended_cv_ when the answer of give_up
// changes. give_up is called with this object's lock held, so it must not call end or wait on the
// same object.
void WorkerOwner::LoopEnd::wait(const std::function<bool()>& give_up) {
    std::unique_lock lock(mutex_);
    while (!ended_ && !give_up()) ended_cv_.wait_for(lock, std::chrono::seconds(1));
}

// Uses the pace given in the context, or makes one on the context's clock. This reads context_,
// which works because context_ is declared before gql_pace_ and so is initialized first.
WorkerOwner::WorkerOwner(Api& api, WorkerContext context, std::filesystem::path storage_root)
    : api_(api), context_(std::move(context)), storage_root_(std::move(storage_root)),
      gql_pace_(context_.gql_pace ? context_.gql_pace : std::make_shared<GqlPace>(context_.clock)) {
    auto host = std::make_shared<AccountHost>(api_, FIRST_ACCOUNT_ID);
    auto worker = make_worker(host);
    // This entry stays at the front for good, since later ones are appended and remove refuses the
    // first account. That is why running_.front() needs no check for an empty list.
    running_.push_back({FIRST_ACCOUNT_ID, std::move(host), std::move(worker), nullptr, nullptr});
}

WorkerOwner::~WorkerOwner() {
    // Loops still running end at their next step, and say nothing more to a bridge that is going.
    std::lock_guard lock(mutex_);
    for (const Running& running : running_) {
        running.host->retire();
        running.worker->halt();
    }
}

// Each account gets its own copy of the context with its id filled in, while the sign-in turn and
// the pace are the same shared objects for all of them.
WorkerContext WorkerOwner::context_for(const std::string& account) const {
    WorkerContext context = context_;
    context.account = account;
    context.sign_in_turn = sign_in_turn_;
    context.gql_pace = gql_pace_;
    return context;
}

std::shared_ptr<BrowserThread> WorkerOwner::make_worker(const std::shared_ptr<AccountHost>& host) {
    return std::make_shared<BrowserThread>(*host, context_for(host->account()));
}

// Gives a copy of the entry. Its shared pointers keep the host, worker and window alive after the
// lock is released, even if the account is removed meanwhile, but changes to the copy do not reach
// the list.
std::optional<WorkerOwner::Running> WorkerOwner::find(const std::string& account) const {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(running_.begin(), running_.end(),
                                    [&](const Running& running) { return running.account == account; });
    if (found == running_.end()) return std::nullopt;
    return *found;
}

// The reference is to the worker the entry owns now. Do not keep it across a resume, which puts
// another worker in its place.
BrowserThread& WorkerOwner::browser_thread() {
    std::lock_guard lock(mutex_);
    return *running_.front().worker;
}

std::shared_ptr<platform::WebWindow> WorkerOwner::worker_window() const {
    std::shared_ptr<BrowserThread> first;
    {
        std::lock_guard lock(mutex_);
        // Takes shared ownership under the lock, so the window can be asked for after the lock is
        // released.
        first = running_.front().worker;
    }
    return first->worker_window();
}

bool WorkerOwner::is_visible(const std::string& account) const {
    const auto running = find(account);
    return running && running->worker->is_visible();
}

std::vector<std::shared_ptr<platform::WebWindow>> WorkerOwner::windows() const {
    std::vector<std::shared_ptr<BrowserThread>> workers;
    {
        std::lock_guard lock(mutex_);
        for (const Running& running : running_) workers.push_back(running.worker);
    }
    std::vector<std::shared_ptr<platform::WebWindow>> windows;
    for (const auto& worker : workers) {
        // Workers that have no window are left out, so the result can be shorter than the list of
        // accounts.
        if (auto window = worker->worker_window()) windows.push_back(std::move(window));
    }
    return windows;
}

void WorkerOwner::toggle_browser(const std::string& account, bool is_visible) {
    const auto running = find(account);
    if (!running) throw std::invalid_argument("no account " + account);
    if (is_visible) {
        running->worker->show_browser();
    } else {
        running->worker->hide_browser();
    }
}

void WorkerOwner::follow_rules() {
    std::vector<std::shared_ptr<BrowserThread>> workers;
    {
        std::lock_guard lock(mutex_);
        for (const Running& running : running_) workers.push_back(running.worker);
    }
    for (const auto& worker : workers) {
        worker->targets_changed();
        worker->follow_skipped_channels();
    }
}

void WorkerOwner::follow_targets(const std::string& games_str) {
    std::vector<std::shared_ptr<BrowserThread>> workers;
    {
        std::lock_guard lock(mutex_);
        for (const Running& running : running_) workers.push_back(running.worker);
    }
    for (const auto& worker : workers) {
        worker->targets_changed();
        // The game of the channel being watched, not the one the latest rotation looked for: a
        // rotation that found no channel leaves the old channel playing.
        const auto current = worker->watched_game();
        // A worker that watches nothing has no game to compare, so being told of the change is
        // enough for it.
        if (!current || TargetGames(games_str).contains(*current)) continue;
        worker->log(tr("⚠️ 已取消目標遊戲 {1}，即將切換頻道...", *current));
        worker->drop_watched_channel();
    }
}

void WorkerOwner::page_process_ended(const std::string& account, platform::PageEnd reason) {
    if (const auto running = find(account)) running->worker->page_process_ended(reason);
}

bool WorkerOwner::on_worker_window_closing(const std::string& account) {
    const auto running = find(account);
    return running ? running->worker->on_worker_window_closing() : true;
}

// Starts nothing when the account has no entry or the shell has not been handed over, as the shell
// provides the thread.
void WorkerOwner::run_loop(const std::string& account) {
    std::optional<AccountShell> shell;
    std::shared_ptr<BrowserThread> worker;
    std::shared_ptr<AccountHost> host;
    std::shared_ptr<LoopEnd> before;
    auto end = std::make_shared<LoopEnd>();
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(running_.begin(), running_.end(),
                                        [&](const Running& running) { return running.account == account; });
        if (found == running_.end() || !shell_) return;
        shell = shell_;
        worker = found->worker;
        host = found->host;
        // Leaves this run's end signal in the entry and takes the previous run's, which is null on
        // the first run.
        before = std::exchange(found->loop_end, end);
    }
    // The loop keeps its worker and host while it runs, also once the account is gone.
    shell->start_thread([worker, host, before, end] {
        platform::run_thread_body("worker", [&] {
            // A worker halted while it waits its turn stops waiting, and the test below then skips
            // its loop. The end is signalled in that case too, so the next run is not kept waiting
            // for a loop that never began.
            if (before) before->wait([&] { return !worker->is_running; });
            if (worker->is_running) worker->start_worker_loop();
        });
        end->end();
    });
}

void WorkerOwner::start_accounts(AccountShell shell, const std::vector<Account>& accounts) {
    bool all_paused = false;
    {
        std::lock_guard lock(mutex_);
        shell_ = std::move(shell);
        for (const Account& account : accounts) {
            // Notes all the paused accounts before any is started, so that a pause_all(false)
            // arriving meanwhile does not resume them.
            if (account.paused) held_.insert(account.id);
        }
        all_paused = all_paused_;
    }
    for (const Account& account : accounts) {
        if (account.id != FIRST_ACCOUNT_ID) {
            try {
                start(account, false);
            } catch (const std::exception& error) {
                // One account whose window cannot be made is told in its log, and the accounts
                // after it still start.
                api_.log_for(account.id, tr("⚠️ 無法開啟此帳號的背景瀏覽器: {1}", error.what()));
            }
            continue;
        }
        if (!account.paused && !all_paused) {
            run_loop(account.id);
            continue;
        }
        const auto running = find(account.id);
        if (!running) continue;
        // The constructor made this worker already, so a paused first account has to be halted
        // here, where for the others start does it.
        running->worker->halt();
        if (const auto window = running->worker->worker_window()) window->load_url(NO_PAGE);
    }
}

void WorkerOwner::start(const Account& account, bool fresh) {
    std::optional<AccountShell> shell;
    bool all_paused = false;
    {
        std::lock_guard lock(mutex_);
        shell = shell_;
        all_paused = all_paused_;
        if (account.paused) held_.insert(account.id);
    }
    if (!shell) throw std::runtime_error("the program has no windows for accounts yet");
    // A new account's store starts empty, whatever an older list left under its id.
    if (fresh) platform::remove_folder_within(storage_of(account.id), storage_root_);
    auto host = std::make_shared<AccountHost>(api_, account.id);
    Running running{account.id, host, make_worker(host), nullptr, nullptr};
    // Made before the entry joins running_, so if this throws the list is left as it was.
    running.window = shell->make_window(storage_of(account.id), account.id);
    running.worker->set_worker_window(running.window);
    {
        std::lock_guard lock(mutex_);
        running_.push_back(running);
    }
    // A paused account still has its window and its entry, which is where resume_worker later
    // finds the window to hand on.
    if (account.paused || all_paused) {
        running.worker->halt();
        running.window->load_url(NO_PAGE);
    } else {
        run_loop(account.id);
    }
}

void WorkerOwner::halt_worker(const Running& running) {
    running.worker->halt();
    // Its page ends with its engine process: a paused account holds next to nothing.
    if (const auto window = running.worker->worker_window()) window->load_url_in_new_process(NO_PAGE);
}

void WorkerOwner::resume_worker(const std::string& account) {
    const auto running = find(account);
    if (!running) return;
    // Taken from the old worker, not from the entry, whose window is null for the first account.
    const auto window = running->worker->worker_window();
    // A worker made afresh, on a page of the site, whose cookies tell its sign-in.
    auto worker = make_worker(running->host);
    worker->set_worker_window(window);
    {
        std::lock_guard lock(mutex_);
        for (Running& entry : running_) {
            // Looks the entry up again, because `running` is only a copy. If the account was
            // removed in between, nothing is replaced and run_loop finds nothing to start.
            if (entry.account == account) entry.worker = worker;
        }
    }
    if (window) window->load_url(context_.endpoints.off_channel_page());
    run_loop(account);
}

// The own pause is recorded before all_paused_ is tested, so it is kept even when nothing else
// happens. For example, after pause_all(true), pause("b", true) only adds "b" to held_;
// pause_all(false) then passes over "b", which stays halted until pause("b", false).
void WorkerOwner::pause(const std::string& account, bool paused) {
    const auto running = find(account);
    if (!running) throw std::invalid_argument("no account " + account);
    {
        std::lock_guard lock(mutex_);
        if (paused) {
            held_.insert(account);
        } else {
            held_.erase(account);
        }
        // Every account rests already: the account's own pause counts when they resume.
        if (all_paused_) return;
    }
    if (paused) {
        halt_worker(*running);
    } else {
        resume_worker(account);
    }
}

void WorkerOwner::pause_all(bool paused) {
    std::vector<Running> affected;
    bool started = false;
    std::function<void(bool)> listener;
    {
        std::lock_guard lock(mutex_);
        if (all_paused_ == paused) return;
        all_paused_ = paused;
        started = shell_.has_value();
        listener = pause_listener_;
        for (const Running& running : running_) {
            // Accounts paused on their own are at rest already and must stay so afterwards, so
            // they are left out in both directions.
            if (!held_.contains(running.account)) affected.push_back(running);
        }
    }
    // Runs on copies with the lock released: resume_worker locks mutex_ itself, and a std::mutex
    // cannot be locked twice by one thread.
    for (const Running& running : affected) {
        if (paused) {
            halt_worker(running);
        } else if (started) {
            resume_worker(running.account);
        }
    }
    // Called without the lock, so a listener may ask all_paused() from within the call.
    if (listener) listener(paused);
}

void WorkerOwner::set_pause_listener(std::function<void(bool paused)> listener) {
    std::lock_guard lock(mutex_);
    pause_listener_ = std::move(listener);
}

bool WorkerOwner::all_paused() const {
    std::lock_guard lock(mutex_);
    return all_paused_;
}

// Takes the account out of the list first, so that later calls no longer find it, then silences
// and halts its worker, closes the window, and deletes the store last.
void WorkerOwner::remove(const std::string& account) {
    if (account == FIRST_ACCOUNT_ID) throw std::invalid_argument("the first account is never removed");
    std::optional<AccountShell> shell;
    std::optional<Running> running;
    {
        std::lock_guard lock(mutex_);
        shell = shell_;
        const auto found = std::find_if(running_.begin(), running_.end(),
                                        [&](const Running& entry) { return entry.account == account; });
        if (found != running_.end()) {
            running = *found;
            running_.erase(found);
        }
        // Forgets the pause too; otherwise an account started later under the same id would be
        // passed over by pause_all.
        held_.erase(account);
    }
    if (running) {
        // Whatever its worker still says is no longer the panel's.
        running->host->retire();
        running->worker->halt();
        if (running->window) {
            try {
                running->window->destroy();
            } catch (const std::exception&) {
                // Gone already (the program is quitting): its store goes all the same.
            }
        }
    }
    // The shell lets go of the store before its folder is deleted. This stands outside the test
    // above, so it also happens for an account that has no entry.
    if (shell && shell->release_storage) shell->release_storage(storage_of(account));
    platform::remove_folder_within(storage_of(account), storage_root_);
}

void WorkerOwner::stop_all() {
    std::vector<Running> running;
    {
        std::lock_guard lock(mutex_);
        // Copies the entries so that the workers are halted without holding the lock.
        running = running_;
    }
    for (const Running& entry : running) entry.worker->halt();
    // The sleeps on the clock end too: nothing runs on after the quit.
    if (!running.empty()) running.front().worker->stop();
}

}  // namespace lumbrake
