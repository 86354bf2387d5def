#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/text.h"

namespace lumbrake::platform {
namespace {

// Symbolic links are followed this many times at most, as the system itself does.
constexpr int LINK_HOPS = 40;

// Paths and the system's messages (in the user's locale) need not be UTF-8: every description of a
// failure is made valid here, where it enters.
std::runtime_error failure(const std::string& text) { return std::runtime_error(valid_utf8(text)); }

std::string describe(const std::string& what, const std::filesystem::path& path, int error) {
    return valid_utf8(what + " " + path.string() + ": " + std::strerror(error));
}

// The permission bits of a file that the program writes with `access`.
constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t OWNER_ONLY_MODE = 0600;
mode_t narrowed(mode_t bits, FileAccess access) {
    return access == FileAccess::owner_only ? (bits & OWNER_ONLY_MODE) : bits;
}

std::string random_suffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(letters) - 2);
    std::string suffix(8, 'x');
    for (char& c : suffix) c = letters[pick(generator)];
    return suffix;
}

// Closes `fd` when it goes out of scope, unless released.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Closes now and reports the outcome of close().
    int close() {
        const int closed = ::close(fd_);
        fd_ = -1;  // closed even when close() reports an error
        return closed;
    }

private:
    int fd_;
};

// The path that `path` finally names: the file behind a chain of symbolic links (a link whose
// target does not exist yet names that target). Only the last component is followed; folders on
// the way are left to the system.
std::filesystem::path link_target(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int hop = 0; hop < LINK_HOPS; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) throw std::runtime_error(describe("cannot read the link", current, error.value()));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw std::runtime_error(describe("cannot follow", path, ELOOP));
}

// Opens a new file beside `target` that no one else has, with `mode` less the umask.
int open_new_sibling(const std::filesystem::path& target, mode_t mode, std::filesystem::path& created) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Appended piece by piece: GCC 12 wrongly warns (-Wrestrict) about "text" + string at -O3.
        std::string name = ".";
        name += target.filename().string();
        name += '.';
        name += random_suffix();
        name += ".tmp";
        created = target;
        created.replace_filename(name);
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) throw std::runtime_error(describe("cannot create", created, errno));
    }
    throw failure("cannot create a temporary file beside " + target.string());
}

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(describe("cannot write", path, errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Reads up to `limit` bytes; fewer only at the end of the file.
std::string read_up_to(int fd, std::size_t limit, const std::filesystem::path& path) {
    std::string bytes;
    char chunk[65536];
    while (bytes.size() < limit) {
        const std::size_t wanted = std::min(sizeof chunk, limit - bytes.size());
        const ssize_t got = ::read(fd, chunk, wanted);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(describe("cannot read", path, errno));
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Opens the regular file at `path` for reading and gives its status. (Without waiting: a named pipe
// in its place is refused, not waited on.)
int open_regular_file(const std::filesystem::path& path, struct stat& info) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw std::runtime_error(describe("cannot open", path, errno));
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw failure(path.string() + " is not a file");
    }
    return fd;
}

}  // namespace

void replace_file(const std::filesystem::path& link, std::string_view bytes, AtLink at_link, FileAccess access) {
    const bool follow = at_link == AtLink::replace_target;
    const std::filesystem::path target = follow ? link_target(link) : link;
    std::filesystem::path temporary;
    const bool owner_only = access == FileAccess::owner_only;
    FileDescriptor fd(open_new_sibling(target, owner_only ? OWNER_ONLY_MODE : NEW_FILE_MODE, temporary));
    try {
        struct stat existing {};
        // A link that is replaced gives no permission bits: those of what it points to are not ours.
        // An owner-only file is exactly 0600 when it is new, whatever the umask.
        std::optional<mode_t> mode;
        if (::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
            mode = narrowed(existing.st_mode & 07777, access);
        } else if (owner_only) {
            mode = OWNER_ONLY_MODE;
        }
        if (mode && ::fchmod(fd.get(), *mode) != 0) {
            throw std::runtime_error(describe("cannot set the permissions of", temporary, errno));
        }
        write_all(fd.get(), bytes, temporary);
        if (::fsync(fd.get()) != 0) throw std::runtime_error(describe("cannot flush", temporary, errno));
        if (fd.close() != 0) throw std::runtime_error(describe("cannot close", temporary, errno));
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            throw std::runtime_error(describe("cannot replace", target, errno));
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

std::string read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    struct stat info {};
    FileDescriptor fd(open_regular_file(path, info));
    const auto too_large = [&] {
        return failure(path.string() + " is larger than " + std::to_string(max_bytes) + " bytes");
    };
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) throw too_large();
    // One byte more than allowed tells a file that grew meanwhile.
    const std::size_t limit = max_bytes == std::numeric_limits<std::size_t>::max() ? max_bytes : max_bytes + 1;
    std::string bytes = read_up_to(fd.get(), limit, path);
    if (bytes.size() > max_bytes) throw too_large();
    return bytes;
}

std::filesystem::path copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& wanted,
                                       FileAccess access) {
    struct stat info {};
    FileDescriptor from(open_regular_file(source, info));
    const mode_t mode = narrowed(info.st_mode & 07777, access);

    std::filesystem::path copy = wanted;
    int made = -1;
    for (int number = 2; made < 0; ++number) {
        made = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (made >= 0) break;
        if (errno != EEXIST || number > 1000) throw std::runtime_error(describe("cannot create", copy, errno));
        copy = wanted;
        copy += '-';
        copy += std::to_string(number);
    }
    FileDescriptor to(made);
    try {
        if (::fchmod(to.get(), mode) != 0) {
            throw std::runtime_error(describe("cannot set the permissions of", copy, errno));
        }
        for (;;) {
            const std::string chunk = read_up_to(from.get(), 1 << 20, source);
            if (chunk.empty()) break;
            write_all(to.get(), chunk, copy);
        }
        if (::fsync(to.get()) != 0) throw std::runtime_error(describe("cannot flush", copy, errno));
        if (to.close() != 0) throw std::runtime_error(describe("cannot close", copy, errno));
    } catch (...) {
        ::unlink(copy.c_str());
        throw;
    }
    return copy;
}

namespace {

constexpr mode_t PRIVATE_FOLDER = 0700;
constexpr mode_t GROUP_AND_OTHERS = 0077;

// Sets the mode of `path` without following it when it is a link (the system refuses a link).
bool set_mode(const std::filesystem::path& path, mode_t mode) {
    return ::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

std::vector<std::string> make_private(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw failure("cannot create " + folder.string() + ": " + error.message());
    if (::chmod(folder.c_str(), PRIVATE_FOLDER) != 0) {
        throw std::runtime_error(describe("cannot set the permissions of", folder, errno));
    }
    std::vector<std::string> failures;
    // The iterator does not enter linked folders; the entries' own status is read without following.
    std::filesystem::recursive_directory_iterator walk(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        const std::filesystem::path& path = walk->path();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) failures.push_back(describe("cannot read", path, errno));
            continue;  // gone meanwhile
        }
        if (S_ISLNK(info.st_mode)) continue;
        const mode_t wanted = S_ISDIR(info.st_mode) ? PRIVATE_FOLDER : (info.st_mode & 07777 & ~GROUP_AND_OTHERS);
        if ((info.st_mode & 07777) != wanted && !set_mode(path, wanted)) {
            failures.push_back(describe("cannot set the permissions of", path, errno));
        }
    }
    if (error) failures.push_back(valid_utf8("cannot read " + folder.string() + ": " + error.message()));
    return failures;
}

void create_owner_only_folders(const std::filesystem::path& folder) {
    // From the root down: the first missing folder and every one beneath it are made.
    std::filesystem::path made;
    for (const std::filesystem::path& part : folder) {
        made /= part;
        struct stat info {};
        if (::stat(made.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) throw failure(made.string() + " is not a folder");
            continue;  // an existing folder is left as it is
        }
        if (errno != ENOENT) throw std::runtime_error(describe("cannot look for", made, errno));
        if (::mkdir(made.c_str(), PRIVATE_FOLDER) != 0) {
            const int refused = errno;
            // Made meanwhile by another process: as good as made here, when it is a folder.
            if (refused == EEXIST && ::stat(made.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            throw std::runtime_error(describe("cannot create", made, refused));
        }
        // The umask may have taken bits the owner needs.
        if (::chmod(made.c_str(), PRIVATE_FOLDER) != 0) {
            throw std::runtime_error(describe("cannot set the permissions of", made, errno));
        }
    }
}

namespace {

// The path that `path` names with every symbolic link on it resolved.
std::filesystem::path real_path(const std::filesystem::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) throw std::runtime_error(describe("cannot find", path, errno));
    std::filesystem::path real(resolved);
    std::free(resolved);
    return real;
}

// Whether the real path `inner` is the real path `outer` or lies beneath it (component by
// component: "/data/a" is not beneath "/data/ab").
bool at_or_beneath(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto in = inner.begin();
    for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
        if (in == inner.end() || *in != *out) return false;
    }
    return true;
}

// The first failure of a removal is the one told; the removal goes on without it.
void note(std::optional<std::string>& first_failure, std::string failure) {
    if (!first_failure) first_failure = std::move(failure);
}

// An entry of a folder opened as a folder: never through a link, never waiting on a named pipe.
struct OpenedFolder {
    int fd;
    int error;  // errno when fd < 0
};

OpenedFolder open_folder_at(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    return {fd, fd < 0 ? errno : 0};
}

void remove_folder_at(int parent, const std::string& name, OpenedFolder opened, const std::filesystem::path& path,
                      std::optional<std::string>& first_failure);

// Removes the entry `name` of the open folder `parent`: a folder with everything beneath it; anything
// else (a file, a symbolic link wherever it points) as itself.
void remove_entry_at(int parent, const std::string& name, const std::filesystem::path& path,
                     std::optional<std::string>& first_failure) {
    const OpenedFolder opened = open_folder_at(parent, name);
    if (opened.error == ENOTDIR || opened.error == ELOOP) {
        // Not a folder: a file of any kind, or a link, which O_NOFOLLOW refuses whatever it points to.
        if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) {
            note(first_failure, describe("cannot remove", path, errno));
        }
        return;
    }
    if (opened.error == ENOENT) return;  // gone meanwhile
    remove_folder_at(parent, name, opened, path, first_failure);
}

// Removes every entry of the open folder `folder`.
void empty_folder(int folder, const std::filesystem::path& path, std::optional<std::string>& first_failure) {
    // The listing takes a descriptor of its own (closedir closes it); `folder` stays for the removals.
    const int listed = ::dup(folder);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        const int error = errno;
        if (listed >= 0) ::close(listed);
        note(first_failure, describe("cannot read", path, error));
        return;
    }
    // The names first, then the removals: a folder is not changed while it is being read.
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) note(first_failure, describe("cannot read", path, errno));
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : names) remove_entry_at(folder, name, path / name, first_failure);
}

// Removes the folder `name` of `parent`, as it was opened, with everything beneath it.
void remove_folder_at(int parent, const std::string& name, OpenedFolder opened, const std::filesystem::path& path,
                      std::optional<std::string>& first_failure) {
    if (opened.fd >= 0) {
        FileDescriptor folder(opened.fd);
        empty_folder(folder.get(), path, first_failure);
    } else if (opened.error != EACCES) {
        note(first_failure, describe("cannot open", path, opened.error));
        return;
    }
    // A folder that could not be read (no read permission) goes too when it is empty.
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        note(first_failure, describe("cannot remove", path, errno));
    }
}

}  // namespace

void remove_folder_within(const std::filesystem::path& given, const std::filesystem::path& within) {
    // "store/" names the folder "store".
    const std::filesystem::path folder = given.has_filename() ? given : given.parent_path();
    const std::string name = folder.filename().string();
    if (name.empty() || name == "." || name == "..") {
        throw failure("refusing to remove " + given.string() + ": it names no folder of its own");
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return;  // nothing there to remove
        throw std::runtime_error(describe("cannot look for", folder, errno));
    }
    const std::filesystem::path parent = real_path(folder.has_parent_path() ? folder.parent_path() : ".");
    if (!at_or_beneath(parent, real_path(within))) {
        throw failure("refusing to remove " + folder.string() + ": it is not inside " + within.string());
    }
    if (S_ISLNK(info.st_mode)) throw failure("refusing to remove " + folder.string() + ": it is a symbolic link");
    if (!S_ISDIR(info.st_mode)) throw failure("refusing to remove " + folder.string() + ": it is not a folder");
    FileDescriptor parent_folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent_folder.get() < 0) throw std::runtime_error(describe("cannot open", parent, errno));
    // Opened without following a link, so that a link or file put there meanwhile is refused too.
    const OpenedFolder opened = open_folder_at(parent_folder.get(), name);
    if (opened.error == ENOTDIR || opened.error == ELOOP) {
        throw failure("refusing to remove " + folder.string() + ": it is no longer a folder");
    }
    if (opened.error == ENOENT) return;  // gone meanwhile
    std::optional<std::string> first_failure;
    remove_folder_at(parent_folder.get(), name, opened, folder, first_failure);
    if (first_failure) throw failure(*first_failure);
}

std::optional<std::filesystem::path> keep_unreadable_copy(const std::filesystem::path& path) {
    std::error_code looked;
    const auto status = std::filesystem::status(path, looked);
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (looked) throw std::filesystem::filesystem_error("cannot look for the file", path, looked);
    // Only a file holds anything to lose; a folder in its place makes the write itself fail.
    if (status.type() != std::filesystem::file_type::regular) return std::nullopt;
    std::filesystem::path wanted = path;
    wanted += ".unreadable-" + local_time_text(std::time(nullptr), "%Y-%m-%d");
    try {
        return copy_to_new_file(path, wanted, FileAccess::owner_only);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("the unreadable file was not replaced, as no copy of it could be kept: ") +
                                 e.what());
    }
}

}  // namespace lumbrake::platform
