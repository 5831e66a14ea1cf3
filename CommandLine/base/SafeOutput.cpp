#include "SafeOutput.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <string>

#include "Interrupt.h"

namespace pellux::cli {

namespace fs = std::filesystem;

namespace {

// What every temporary name holds, after the target's stem.
constexpr const char* kTemporaryMark = ".pellux.partial-";
constexpr std::time_t kStaleSeconds = 24 * 60 * 60;

fs::path folderOf(const fs::path& target) {
    const fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

std::size_t longestName(const fs::path& folder) {
    const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

// Whether the target is one of the inputs, however it is spelt or linked.
const fs::path* inputAt(const fs::path& target, const std::vector<fs::path>& inputs) {
    std::error_code error;
    for (const fs::path& input : inputs) {
        if (fs::equivalent(target, input, error)) return &input;
    }
    return nullptr;
}

JobError isAnInput(const fs::path& target, const fs::path& input) {
    return JobError("output " + target.string() + " is the input " + input.string() +
                    "; choose another output name (inputs are never overwritten)");
}

// Makes the file's data and size durable before it gets its final name, so
// that a crash cannot leave the name on a file whose data never arrived, and
// a disk that fills only when the data is flushed (delayed allocation) fails
// the job. Returns 0 or the error number.
int syncFile(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int synced = fsync(fd) == 0 ? 0 : errno;
    const int closed = close(fd) == 0 ? 0 : errno;
    return synced != 0 ? synced : closed;
}

enum class Lock { taken, heldByAnother, unsupported };

// Locks the whole open file for this descriptor alone: unlike a process's
// lock, it stays while the writers open and close the file by its name.
Lock lockWhole(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &whole) == 0) return Lock::taken;
    return errno == EAGAIN || errno == EACCES ? Lock::heldByAnother : Lock::unsupported;
}

// What lies at `path`, for messages: "a symbolic link to X", "a FIFO", ...;
// empty for a regular file or nothing at all.
std::string specialEntry(const fs::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return "";
    if (S_ISLNK(status.st_mode)) {
        std::error_code error;
        const fs::path to = fs::read_symlink(path, error);
        std::string text = "a symbolic link to " + to.string();
        if (!fs::exists(path, error)) text += ", which points to nothing";
        return text;
    }
    if (S_ISDIR(status.st_mode)) return "a folder";
    if (S_ISFIFO(status.st_mode)) return "a FIFO (named pipe)";
    if (S_ISSOCK(status.st_mode)) return "a socket";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device";
    return "a special file";
}

}  // namespace

void checkOutputTarget(const fs::path& target, bool overwrite,
                       const std::vector<fs::path>& inputs) {
    struct stat status {};
    if (lstat(target.c_str(), &status) != 0) return;
    if (const fs::path* input = inputAt(target, inputs)) throw isAnInput(target, *input);
    if (S_ISDIR(status.st_mode)) {
        throw JobError("output " + target.string() + " is a folder; give a file name");
    }
    // Outputs are regular files, published by renaming over the name: that
    // would replace a link with a file instead of writing where it points,
    // and a FIFO, socket or device with a file its readers never see.
    if (S_ISLNK(status.st_mode)) {
        throw JobError("output " + target.string() + " is " + specialEntry(target) +
                       "; outputs are not written through links: give the file it points to " +
                       "as the output, or remove the link");
    }
    if (!S_ISREG(status.st_mode)) {
        throw JobError("output " + target.string() + " is " + specialEntry(target) +
                       ", not a regular file; outputs only replace regular files: choose " +
                       "another name");
    }
    if (!overwrite) {
        throw JobError("output " + target.string() +
                       " already exists; add --overwrite to replace it");
    }
}

std::string writeFailure(int error) {
    if (error == ENOSPC) return "the disk is full";
    if (error == EDQUOT) return "the disk quota is used up";
    return std::strerror(error);
}

void writeWholeFile(const fs::path& path, const void* data, std::size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw WriteError(writeFailure(errno));
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that makes no progress and reports no error cannot go on.
            const int error = written < 0 ? errno : ENOSPC;
            close(fd);
            throw WriteError(writeFailure(error));
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    if (close(fd) != 0) throw WriteError(writeFailure(errno));
}

bool isTemporaryName(const std::string& name) {
    // .<stem>.pellux.partial-<digits>-<6 letters or digits>[.<extension>], or
    // the same without ".<stem>".
    const std::size_t mark = name.rfind(kTemporaryMark);
    if (mark == std::string::npos || name[0] != '.') return false;
    std::size_t at = mark + std::strlen(kTemporaryMark);
    const std::size_t digits = at;
    while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
    if (at == digits || at >= name.size() || name[at] != '-') return false;
    ++at;
    for (int i = 0; i < 6; ++i, ++at) {
        if (at >= name.size() || !std::isalnum(static_cast<unsigned char>(name[at]))) return false;
    }
    return at == name.size() || name[at] == '.';
}

void removeStaleTemporaries(const fs::path& folder) {
    std::error_code error;
    const std::time_t now = std::time(nullptr);
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        struct stat status {};
        if (!isTemporaryName(path.filename().string()) || lstat(path.c_str(), &status) != 0 ||
            !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
            continue;
        }
        const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Removed while locked, so that its run, should it have created the
        // file just now, finds it gone once it holds the lock.
        const Lock lock = lockWhole(fd);
        if (lock == Lock::taken ||
            (lock == Lock::unsupported && now - status.st_mtime >= kStaleSeconds)) {
            unlink(path.c_str());
        }
        close(fd);
    }
}

PendingOutput::PendingOutput(fs::path target, bool overwrite, std::vector<fs::path> inputs)
    : target_(std::move(target)), overwrite_(overwrite), inputs_(std::move(inputs)) {
    checkOutputTarget(target_, overwrite_, inputs_);
    std::optional<mode_t> replacedMode;
    if (struct stat replaced{}; stat(target_.c_str(), &replaced) == 0) {
        replacedMode = replaced.st_mode & 0777;
    }
    const fs::path folder = folderOf(target_);
    const std::size_t longest = longestName(folder);
    const std::string fileName = target_.filename().string();
    if (fileName.size() > longest) {
        throw JobError("output " + target_.string() + ": the name is " +
                       std::to_string(fileName.size()) + " bytes long, and the file system of " +
                       folder.string() + " takes at most " + std::to_string(longest) +
                       "; choose a shorter name");
    }
    static std::set<fs::path> cleaned;
    std::error_code error;
    if (cleaned.insert(fs::absolute(folder, error).lexically_normal()).second) {
        removeStaleTemporaries(folder);
    }

    const std::string extension = target_.extension().string();
    const std::string unique = kTemporaryMark + std::to_string(getpid()) + "-XXXXXX" + extension;
    std::string name = "." + target_.stem().string() + unique;
    if (name.size() > longest) name = unique;
    if (name.size() > longest) {
        throw JobError("output " + target_.string() + ": its extension is " +
                       std::to_string(extension.size()) +
                       " bytes long, longer than any picture or video format's; choose another "
                       "name");
    }
    std::string pattern;
    for (;;) {
        pattern = (folder / name).string();
        const int fd = mkstemps(pattern.data(), static_cast<int>(extension.size()));
        if (fd < 0) {
            throw JobError("cannot write in " + folder.string() + ": " + writeFailure(errno) +
                           "; check that the folder exists and is writable");
        }
        // Another run's scan may take the file for left behind in the instant
        // before it is locked; it is then gone, or about to go, and another
        // name is tried.
        const Lock lock = lockWhole(fd);
        struct stat status {};
        if (lock != Lock::heldByAnother && fstat(fd, &status) == 0 && status.st_nlink > 0) {
            // mkstemps creates the file 0600; outputs get the usual
            // permissions, or those of the file they replace.
            const mode_t mask = umask(0);
            umask(mask);
            fchmod(fd, replacedMode.value_or(0666 & ~mask));
            if (lock == Lock::taken) {
                lock_ = fd;
            } else {
                close(fd);
            }
            break;
        }
        close(fd);
    }
    temporary_ = pattern;
    interruptSlot_ = registerTemporary(temporary_.c_str());
}

PendingOutput::~PendingOutput() {
    if (!committed_) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
    if (lock_ >= 0) close(lock_);
    unregisterTemporary(interruptSlot_);
}

JobError PendingOutput::failure(const WriteError& error) const {
    return JobError("cannot write " + target_.string() + ": " + error.what() +
                    "; nothing was left there");
}

void PendingOutput::commit() {
    if (const int error = syncFile(temporary_); error != 0) {
        throw failure(WriteError(writeFailure(error)));
    }
    publish();
    committed_ = true;
    // The new name itself is made durable too; the output is complete and
    // published already, so a failure here is not one of the job.
    const int folder = open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

void PendingOutput::publish() {
    const auto cannotMove = [this](int error) {
        return JobError("cannot move the finished output to " + target_.string() + " (" +
                        std::strerror(error) + ")");
    };
    const auto renameOver = [&] {
        if (rename(temporary_.c_str(), target_.c_str()) != 0) throw cannotMove(errno);
    };
    if (overwrite_) {
        if (const fs::path* input = inputAt(target_, inputs_)) throw isAnInput(target_, *input);
        renameOver();
        return;
    }
    const auto appeared = [this] {
        const std::string special = specialEntry(target_);
        return JobError("output " + target_.string() + " appeared while it was being made and " +
                        "was kept" + (special.empty() ? "" : " (it is " + special + ")") +
                        "; the result was not written (add --overwrite to replace it)");
    };
    if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    if (errno == EEXIST) throw appeared();
    if (errno != EINVAL && errno != ENOSYS) throw cannotMove(errno);
    // A file system without the no-replace rename: a hard link, which never
    // replaces either, then the temporary name goes.
    if (link(temporary_.c_str(), target_.c_str()) == 0) {
        unlink(temporary_.c_str());
        return;
    }
    if (errno == EEXIST) throw appeared();
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) throw cannotMove(errno);
    // Nor hard links: the target is looked for once more just before the
    // rename, which leaves only that instant for a file to appear.
    struct stat there {};
    if (lstat(target_.c_str(), &there) == 0) throw appeared();
    renameOver();
}

void writeTextFile(const fs::path& target, const std::string& text, bool overwrite) {
    PendingOutput pending(target, overwrite, {});
    try {
        writeWholeFile(pending.temporaryPath(), text.data(), text.size());
    } catch (const WriteError& error) {
        throw pending.failure(error);
    }
    pending.commit();
}

}  // namespace pellux::cli
