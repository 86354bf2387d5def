// The account list on real files: accounts.json in a temporary settings folder, read back by a new
// list as the next start of the program would.
#include "model/accounts/account_list.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace lumbrake {
namespace {

using testing::TempFolder;
using testing::read_file;
using testing::write_file;

// Each wait on a thread in the concurrent test gets this long afresh; running out of it fails the
// test.
constexpr auto DEADLINE = std::chrono::seconds(60);

// The lines an account list tells its log.
class Told {
public:
    // The returned function keeps a pointer to this object, so a Told has to outlive the list it
    // is given to. The tests declare it before the list for that reason: locals are destroyed in
    // reverse order.
    AccountList::Log log() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Reading and emptying happen under one lock, so no line told in between is lost. A later
    // check then sees just the lines told after this call.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    // Mutable so that lines(), which is const, can lock it. The log function may be called from
    // several threads, as in the test with many writers.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// With no arguments this is the state of a list without a file: the first account, its login not
// known, not paused.
Account first(std::string login = "", bool paused = false) { return {FIRST_ACCOUNT_ID, std::move(login), paused}; }

std::filesystem::path file_in(const TempFolder& folder) { return folder / AccountList::FILE_NAME; }

// A failed stat is noted but does not end the test; the zeroed struct then gives mode 0, which
// also fails a comparison with 0600.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Drops the file type and keeps the permission bits together with setuid, setgid and sticky,
    // so a comparison with 0600 fails when one of those is set too.
    return info.st_mode & 07777;
}

// The files in `folder` whose names begin with `prefix`.
std::vector<std::filesystem::path> files_beginning(const std::filesystem::path& folder, const std::string& prefix) {
    // A directory iterator gives no promised order, so callers rely on the number of files found
    // and use an element just when there is exactly one.
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    return found;
}

// The accounts that a new list reads from the folder, as at the next start; nothing may be told.
std::vector<Account> read_again(const TempFolder& folder) {
    // The new list gets a log of its own, so its lines do not mix with those of the list under
    // test. That list may still be alive: what counts here is what it has already put on disk.
    Told told;
    const AccountList again(folder.path(), told.log());
    EXPECT_EQ(told.lines(), std::vector<std::string>{});
    return again.accounts();
}

TEST(AccountList, TheFirstAccountAloneAndUnpausedWritesNoFile) {
    TempFolder folder;
    Told told;
    AccountList list(folder.path(), told.log());
    EXPECT_EQ(list.accounts(), std::vector<Account>{first()});

    // A login alone is accepted but held in memory: after it the folder still has no file, so a
    // new list would not know the login.
    EXPECT_EQ(list.set_login(FIRST_ACCOUNT_ID, "someone"), AccountChange::done);
    EXPECT_EQ(list.set_paused(FIRST_ACCOUNT_ID, false), AccountChange::done);
    // The refusal must leave the account whole: the next check still finds the login set above.
    EXPECT_EQ(list.remove(FIRST_ACCOUNT_ID), AccountChange::first_account);
    EXPECT_EQ(list.accounts(), std::vector<Account>{first("someone")});
    EXPECT_FALSE(std::filesystem::exists(file_in(folder)));
    EXPECT_EQ(told.lines(), std::vector<std::string>{});
}

TEST(AccountList, TheFileAppearsWhenAnAccountIsAddedOrTheFirstPaused) {
    struct Case {
        const char* label;
        // A plain function pointer, so the lambdas in the table must capture nothing and get the
        // list as their argument.
        void (*change)(AccountList&);
        std::vector<Account> after;
    };
    const Case cases[] = {
        {"an account added", [](AccountList& list) { EXPECT_EQ(list.add().id, "a1"); },
         {first("someone"), {"a1", "", false}}},
        {"the first paused",
         [](AccountList& list) { EXPECT_EQ(list.set_paused(FIRST_ACCOUNT_ID, true), AccountChange::done); },
         {first("someone", true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        Told told;
        AccountList list(folder.path(), told.log());
        // The first account's login, learnt before, goes into the file with the change.
        ASSERT_EQ(list.set_login(FIRST_ACCOUNT_ID, "someone"), AccountChange::done);
        c.change(list);
        // The same expected value is checked twice, in memory and then from disk, so a change that
        // reached just one of the two fails.
        EXPECT_EQ(list.accounts(), c.after);
        EXPECT_EQ(read_again(folder), c.after);
        EXPECT_EQ(told.lines(), std::vector<std::string>{});
    }
}

// Each list lives in a block of its own, so the next one knows only what the file says. Ids run a1
// to a3, then a4 and a5 after new starts, although a3 and later all the others were removed.
TEST(AccountList, WhatIsWrittenIsReadBackAndNoIdIsGivenTwice) {
    TempFolder folder;
    Told told;
    {
        AccountList list(folder.path(), told.log());
        ASSERT_EQ(list.add().id, "a1");
        ASSERT_EQ(list.add().id, "a2");
        ASSERT_EQ(list.add().id, "a3");
        EXPECT_EQ(list.set_login("a1", "alpha_1"), AccountChange::done);
        EXPECT_EQ(list.set_login(FIRST_ACCOUNT_ID, "Main"), AccountChange::done);
        EXPECT_EQ(list.set_paused("a2", true), AccountChange::done);
        // Removes the account with the highest number. A list that worked out the next id from the
        // accounts still present would find a2 and give a3 again.
        EXPECT_EQ(list.remove("a3"), AccountChange::done);
        EXPECT_EQ(list.accounts(), (std::vector<Account>{first("Main"), {"a1", "alpha_1", false}, {"a2", "", true}}));
    }
    EXPECT_EQ(read_again(folder), (std::vector<Account>{first("Main"), {"a1", "alpha_1", false}, {"a2", "", true}}));
    {
        // The removed account's id stays given, after a new start too, and after every added account
        // is gone again: the file stays to say so.
        AccountList list(folder.path(), told.log());
        EXPECT_EQ(list.add().id, "a4");
        EXPECT_EQ(list.remove("a1"), AccountChange::done);
        EXPECT_EQ(list.remove("a2"), AccountChange::done);
        EXPECT_EQ(list.remove("a4"), AccountChange::done);
        // The first account is now alone and unpaused, the state that writes no file in a new
        // folder. Were the file dropped here, the next add would give a1 instead of a5.
        EXPECT_EQ(list.set_paused(FIRST_ACCOUNT_ID, false), AccountChange::done);
    }
    EXPECT_EQ(read_again(folder), std::vector<Account>{first("Main")});
    AccountList list(folder.path(), told.log());
    EXPECT_EQ(list.add().id, "a5");
    EXPECT_EQ(told.lines(), std::vector<std::string>{});
}

TEST(AccountList, ChangesOfAccountsThatAreNotThereOrOfTheFirstAreRefused) {
    TempFolder folder;
    Told told;
    AccountList list(folder.path(), told.log());
    ASSERT_EQ(list.add().id, "a1");
    // The exact bytes are kept, so the comparison below shows that the refused changes left the
    // content of the file as it was.
    const std::string before = read_file(file_in(folder));

    EXPECT_EQ(list.remove(FIRST_ACCOUNT_ID), AccountChange::first_account);
    EXPECT_EQ(list.remove("a2"), AccountChange::no_such_account);
    EXPECT_EQ(list.set_paused("a2", true), AccountChange::no_such_account);
    // Ids are compared with their letter case, so "A1" is not "a1"; logins are compared without
    // it.
    EXPECT_EQ(list.set_login("A1", "someone"), AccountChange::no_such_account);
    EXPECT_EQ(list.accounts(), (std::vector<Account>{first(), {"a1", "", false}}));
    EXPECT_EQ(read_file(file_in(folder)), before);

    EXPECT_EQ(list.remove("a1"), AccountChange::done);
    // A second removal finds nothing: the id of a removed account is treated like one that was
    // never given.
    EXPECT_EQ(list.remove("a1"), AccountChange::no_such_account);
    EXPECT_EQ(list.accounts(), std::vector<Account>{first()});
}

TEST(AccountList, ATwitchLoginBelongsToOneAccountLetterCaseAside) {
    TempFolder folder;
    Told told;
    AccountList list(folder.path(), told.log());
    ASSERT_EQ(list.add().id, "a1");
    ASSERT_EQ(list.add().id, "a2");
    struct Step {
        const char* id;
        std::string login;
        AccountChange outcome;
    };
    // The steps share one list and build on each other, so their order matters. "Alpha" is refused
    // to a1 and a2 while main holds it; once main's login is emptied, a2 can take "alpha". The two
    // long logins mark the limit: 64 characters pass, 65 do not.
    const Step steps[] = {
        {"main", "Alpha", AccountChange::done},
        {"a1", "alpha", AccountChange::login_taken},
        {"a2", "ALPHA", AccountChange::login_taken},
        {"a1", "beta_2", AccountChange::done},
        {"a1", "Beta_2", AccountChange::done},  // its own login, written otherwise
        {"main", "BETA_2", AccountChange::login_taken},
        {"a2", "", AccountChange::done},  // not known: any number of accounts
        {"a2", "al pha", AccountChange::not_a_login},
        {"a2", "名字", AccountChange::not_a_login},
        {"a2", "al\"pha", AccountChange::not_a_login},
        {"a2", std::string(65, 'x'), AccountChange::not_a_login},
        {"a2", std::string(64, 'x'), AccountChange::done},
        {"main", "", AccountChange::done},  // forgotten: free for another account
        {"a2", "alpha", AccountChange::done},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.id) + " " + step.login);
        const std::vector<Account> before = list.accounts();
        // The two adds above have already made the file, so there is something to read before the
        // first step.
        const std::string file_before = read_file(file_in(folder));
        EXPECT_EQ(list.set_login(step.id, step.login), step.outcome);
        // A refused login must leave both the list and the file as they were, so the account keeps
        // the login it had.
        if (step.outcome != AccountChange::done) {
            EXPECT_EQ(list.accounts(), before);
            EXPECT_EQ(read_file(file_in(folder)), file_before);
        } else {
            EXPECT_EQ(list.account(step.id)->login, step.login);
        }
    }
    EXPECT_EQ(read_again(folder), (std::vector<Account>{first(), {"a1", "Beta_2", false}, {"a2", "alpha", false}}));
}

TEST(AccountList, TheFileIsTheOwnersOnly) {
    struct Case {
        const char* label;
        std::optional<mode_t> before;  // none: no file yet
        mode_t umask;
    };
    const Case cases[] = {
        {"a new file, usual umask", std::nullopt, 022},
        {"a new file, no umask", std::nullopt, 0},
        {"a file readable by all, replaced", 0644, 022},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        if (c.before) {
            write_file(file_in(folder), R"({"accounts": [{"id": "main"}]})");
            // Sets the mode outright, because the mode of a file made by write_file may depend on
            // the umask the tests run under.
            ASSERT_EQ(::chmod(file_in(folder).c_str(), *c.before), 0);
        }
        // The umask belongs to the whole process, so it is put back before the assertions: a
        // failed ASSERT leaves the function at once and would carry the changed umask into later
        // tests.
        const mode_t mask_before = ::umask(c.umask);
        Told told;
        AccountList list(folder.path(), told.log());
        // Both the first write and a replacement go through this add. With umask 0 nothing is
        // masked off, so 0600 must come from the list itself; with the 0644 file, the old mode
        // must not carry over.
        const AccountList::Added added = list.add();
        ::umask(mask_before);
        ASSERT_EQ(added.change, AccountChange::done);
        EXPECT_EQ(mode_of(file_in(folder)), 0600u);
    }
}

TEST(AccountList, AChangeThatCannotBeWrittenChangesNothingAndIsTold) {
    TempFolder folder;
    const std::filesystem::path settings = folder / "settings";
    Told told;
    // Making a list for a missing folder neither fails nor tells anything: the two lines counted
    // below come from the two failed changes.
    AccountList list(settings, told.log());  // the folder is not there yet

    EXPECT_EQ(list.add().change, AccountChange::not_saved);
    EXPECT_EQ(list.set_paused(FIRST_ACCOUNT_ID, true), AccountChange::not_saved);
    // Both changes were undone in memory as well, so the list does not claim more than the disk
    // could hold.
    EXPECT_EQ(list.accounts(), std::vector<Account>{first()});
    const std::vector<std::string> lines = told.take();
    ASSERT_EQ(lines.size(), 2u);
    // Only the beginning is compared; what follows it in the line is left open.
    for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("⚠️ 帳號清單儲存失敗")) << line;

    // The id of the add that failed was not given.
    std::filesystem::create_directory(settings);
    EXPECT_EQ(list.add().id, "a1");
    EXPECT_EQ(list.accounts(), (std::vector<Account>{first(), {"a1", "", false}}));
    EXPECT_EQ(told.lines(), std::vector<std::string>{});
}

std::string accounts_text(const std::string& entries, const std::string& rest = "") {
    // The entries go inside the list without brackets of their own. The rest goes after the list,
    // so further members must bring their own leading comma, as in the next_number cases.
    return R"({"accounts": [)" + entries + "]" + rest + "}";
}

std::string many_accounts(int count) {
    std::string entries = R"({"id": "main"})";
    // The count includes the first account: 3 gives main, a1 and a2. Every entry is valid by
    // itself, so the number of accounts is the one thing that can be refused.
    for (int i = 1; i < count; ++i) entries += R"(, {"id": "a)" + std::to_string(i) + R"("})";
    return accounts_text(entries);
}

TEST(AccountList, AFileThatCannotBeUsedIsToldOnceKeptAsideAndReplacedByTheNextWrite) {
    struct Case {
        const char* label;
        std::string bytes;
    };
    // Each text is meant to break one rule and be sound otherwise. The one over the size bound is
    // valid JSON padded with spaces, and the deep one nests 150 lists inside the object and its
    // list. In "a next number given already", 3 is refused because a3 exists.
    const Case cases[] = {
        {"not JSON", R"({"accounts": [{"id": "main"})"},
        {"not UTF-8", accounts_text(R"({"id": "main", "login": "al)" "\xFF" R"("})")},
        {"nested too deeply", accounts_text(std::string(150, '[') + std::string(150, ']'))},
        {"larger than the bound", accounts_text(R"({"id": "main"})", std::string(MAX_ACCOUNTS_FILE_BYTES, ' '))},
        {"a list, not an object", R"([{"id": "main"}])"},
        {"no list of accounts", R"({"next_number": 1})"},
        {"accounts not a list", R"({"accounts": {"id": "main"}})"},
        {"an empty list", accounts_text("")},
        {"an account not an object", accounts_text(R"("main")")},
        {"an account without an id", accounts_text(R"({"login": "someone"})")},
        {"an id not text", accounts_text(R"({"id": "main"}, {"id": 1})")},
        {"an id not ours: another letter", accounts_text(R"({"id": "main"}, {"id": "b1"})")},
        {"an id not ours: a leading zero", accounts_text(R"({"id": "main"}, {"id": "a01"})")},
        {"an id not ours: zero", accounts_text(R"({"id": "main"}, {"id": "a0"})")},
        {"an id not ours: no number", accounts_text(R"({"id": "main"}, {"id": "a"})")},
        {"an id not ours: too long", accounts_text(R"({"id": "main"}, {"id": "a1234567890"})")},
        {"an id not ours: a path", accounts_text(R"({"id": "main"}, {"id": "../a1"})")},
        {"an id not ours: empty", accounts_text(R"({"id": "main"}, {"id": ""})")},
        {"an id not ours: letter case", accounts_text(R"({"id": "Main"})")},
        {"the first account not first", accounts_text(R"({"id": "a1"}, {"id": "main"})")},
        {"no first account", accounts_text(R"({"id": "a1"})")},
        {"an id twice", accounts_text(R"({"id": "main"}, {"id": "a2"}, {"id": "a2"})")},
        {"the first account twice", accounts_text(R"({"id": "main"}, {"id": "main"})")},
        {"two accounts of one login",
         accounts_text(R"({"id": "main", "login": "Someone"}, {"id": "a1", "login": "someONE"})")},
        {"a login that is no Twitch login", accounts_text(R"({"id": "main", "login": "some one"})")},
        {"a login not text", accounts_text(R"({"id": "main", "login": 5})")},
        {"paused not true or false", accounts_text(R"({"id": "main", "paused": "yes"})")},
        {"a next number given already", accounts_text(R"({"id": "main"}, {"id": "a3"})", R"(, "next_number": 3)")},
        {"a next number not whole", accounts_text(R"({"id": "main"})", R"(, "next_number": 2.5)")},
        {"a next number below zero", accounts_text(R"({"id": "main"})", R"(, "next_number": -1)")},
        {"more accounts than the bound", many_accounts(static_cast<int>(MAX_ACCOUNTS) + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        const std::filesystem::path file = file_in(folder);
        write_file(file, c.bytes);
        Told told;
        AccountList list(folder.path(), told.log());

        // Nothing is taken over from a refused file, not even its good entries: with "an id
        // twice", a2 is dropped along with its double.
        EXPECT_EQ(list.accounts(), std::vector<Account>{first()});
        const std::vector<std::string> read_lines = told.take();
        ASSERT_EQ(read_lines.size(), 1u);
        EXPECT_TRUE(read_lines[0].starts_with("⚠️ 帳號清單 " + file.string() + " 無法讀取（")) << read_lines[0];
        EXPECT_EQ(read_file(file), c.bytes) << "the file was changed before a write";

        // Even a change that alone would need no file is written: there is a file to replace.
        ASSERT_EQ(list.set_login(FIRST_ACCOUNT_ID, "someone"), AccountChange::done);
        // The copy is made at the first write, not at reading. Its name has an ending the test
        // cannot foresee, so it is found by its beginning.
        const auto copies = files_beginning(folder.path(), AccountList::FILE_NAME + ".unreadable-");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(read_file(copies[0]), c.bytes);
        EXPECT_EQ(mode_of(copies[0]), 0600u);
        EXPECT_EQ(told.take(), std::vector<std::string>{"💡 原帳號清單無法讀取，已另存為 " + copies[0].string()});

        // The next writes keep no further copy, and tell nothing more.
        EXPECT_EQ(list.add().id, "a1");
        EXPECT_EQ(files_beginning(folder.path(), AccountList::FILE_NAME + ".unreadable-").size(), 1u);
        EXPECT_EQ(told.lines(), std::vector<std::string>{});
        // This also shows that the replacement is readable, since read_again fails on any line
        // told.
        EXPECT_EQ(read_again(folder), (std::vector<Account>{first("someone"), {"a1", "", false}}));
    }
}

TEST(AccountList, ChangesFromManyThreadsAtOnceAllReachTheFile) {
    TempFolder folder;
    Told told;
    AccountList list(folder.path(), told.log());
    constexpr int WRITERS = 4;
    constexpr int EACH = 5;
    std::atomic<bool> writing{true};
    std::vector<std::future<void>> work;
    for (int w = 0; w < WRITERS; ++w) {
        // The writer's number is captured by value, since the loop changes it while the threads
        // run. An ASSERT in here ends just this writer's work, not the test.
        work.push_back(std::async(std::launch::async, [&list, w] {
            for (int i = 0; i < EACH; ++i) {
                const AccountList::Added added = list.add();
                ASSERT_EQ(added.change, AccountChange::done);
                // The login is made from writer and round, such as "user_2_3", so no two accounts
                // ask for the same one and every call must succeed.
                EXPECT_EQ(list.set_login(added.id, "user_" + std::to_string(w) + "_" + std::to_string(i)),
                          AccountChange::done);
                EXPECT_EQ(list.set_paused(added.id, i % 2 == 0), AccountChange::done);
                // Every thread tries one login that another thread has or will have.
                const AccountChange taken = list.set_login(added.id, "shared");
                EXPECT_TRUE(taken == AccountChange::done || taken == AccountChange::login_taken);
            }
        }));
    }
    auto reader = std::async(std::launch::async, [&] {
        while (writing) {
            // Copies taken in the middle of the writes must be complete lists too: never empty,
            // and with the first account in front.
            const std::vector<Account> seen = list.accounts();
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.front().id, FIRST_ACCOUNT_ID);
        }
    });
    for (auto& done : work) ASSERT_EQ(done.wait_for(DEADLINE), std::future_status::ready);
    // Set after all writers are done, so the reader's loop runs on alongside them and then ends.
    writing = false;
    ASSERT_EQ(reader.wait_for(DEADLINE), std::future_status::ready);

    const std::vector<Account> accounts = list.accounts();
    // 4 writers with 5 accounts each, and the first account: 21.
    ASSERT_EQ(accounts.size(), 1u + WRITERS * EACH);
    std::set<std::string> ids;
    int shared = 0;
    for (const Account& account : accounts) {
        ids.insert(account.id);
        if (account.login == "shared") ++shared;
    }
    // The set drops doubles, so equal sizes mean that no id was given to two accounts.
    EXPECT_EQ(ids.size(), accounts.size());
    EXPECT_EQ(shared, 1);
    // The order is compared as well, so the file must list the accounts just as memory does after
    // the last write.
    EXPECT_EQ(read_again(folder), accounts);
    EXPECT_EQ(told.lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumbrake
