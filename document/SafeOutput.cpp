#include "SafeOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace quibbet {
namespace {

using Step = OutputError::Step;

std::string reasonOf(int code) {
    // The text of ENXIO says nothing of pipes, the one place an output meets it.
    if (code == ENXIO) return "no program is reading from the pipe";
    return std::strerror(code);
}

std::string composed(Step step, const std::string& file, const std::string& reason,
                     const std::string& folder) {
    std::string message = step == Step::Create ? "Cannot create file " : "Cannot write file ";
    message += file + ": " + reason;
    if (!folder.empty()) message += " (keeping a copy of its old content in " + folder + ")";
    return message;
}

[[noreturn]] void raise(Step step, const std::string& file, int code,
                        const std::string& folder = {}) {
    throw OutputError(step, file, reasonOf(code), folder);
}

// ---- The table the signal handler reads ----
//
// Each open output that may leave something behind has a slot: the name of
// its temporary file, or the descriptor, old content and copy of a file
// being written over. The handler reads nothing else, and calls only what a
// signal handler may.

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = 3;
constexpr int kSlots = 8;

struct Slot {
    volatile sig_atomic_t used;
    volatile sig_atomic_t overwriting;
    int fd;
    const char* old;
    std::size_t oldSize;
    char temporary[PATH_MAX];
    char backup[PATH_MAX];
};

Slot slots[kSlots];
int slotsInUse = 0;
struct sigaction previousActions[kSignalCount];
bool handled[kSignalCount];
volatile sig_atomic_t interrupted = 0;

// Blocks the three signals while the table changes.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : kSignals) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

bool writeAllAt(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

// Puts a slot's file back as it was: the temporary file goes, and a file
// being written over gets its old content back, after which its copy goes.
// True when nothing is left to recover by hand.
bool undo(Slot& slot) {
    if (slot.temporary[0] != '\0') unlink(slot.temporary);
    bool restored = true;
    if (slot.overwriting) {
        restored = writeAllAt(slot.fd, slot.old, slot.oldSize, 0) &&
                   ftruncate(slot.fd, off_t(slot.oldSize)) == 0 && fsync(slot.fd) == 0;
    }
    if (restored && slot.backup[0] != '\0') unlink(slot.backup);
    return restored;
}

void onStopSignal(int signal) {
    const int saved = errno;
    int which = 0;
    while (which < kSignalCount && kSignals[which] != signal) ++which;
    if (which == kSignalCount) return;
    const struct sigaction& previous = previousActions[which];
    const bool ownHandler = (previous.sa_flags & SA_SIGINFO) != 0
                                ? previous.sa_sigaction != nullptr
                                : previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
    if (ownHandler) {
        // The program goes on: the output is given up at its next step.
        interrupted = 1;
        if ((previous.sa_flags & SA_SIGINFO) == 0) previous.sa_handler(signal);
        errno = saved;
        return;
    }
    for (Slot& slot : slots) {
        if (slot.used) undo(slot);
    }
    // The signal's own ending, once this handler returns.
    sigaction(signal, &previous, nullptr);
    ::raise(signal);
    errno = saved;
}

int takeSlot() {
    SignalsHeld held;
    int free = 0;
    while (free < kSlots && slots[free].used) ++free;
    if (free == kSlots) return -1;
    Slot& slot = slots[free];
    slot.overwriting = 0;
    slot.fd = -1;
    slot.old = nullptr;
    slot.oldSize = 0;
    slot.temporary[0] = '\0';
    slot.backup[0] = '\0';
    slot.used = 1;
    if (slotsInUse++ == 0) {
        interrupted = 0;
        for (int i = 0; i < kSignalCount; ++i) {
            sigaction(kSignals[i], nullptr, &previousActions[i]);
            // An ignored signal (nohup) stays ignored.
            handled[i] = (previousActions[i].sa_flags & SA_SIGINFO) != 0 ||
                         previousActions[i].sa_handler != SIG_IGN;
            if (!handled[i]) continue;
            struct sigaction action {};
            action.sa_handler = onStopSignal;
            sigfillset(&action.sa_mask);
            sigaction(kSignals[i], &action, nullptr);
        }
    }
    return free;
}

void releaseSlot(int index) {
    if (index < 0) return;
    SignalsHeld held;
    slots[index].used = 0;
    if (--slotsInUse == 0) {
        for (int i = 0; i < kSignalCount; ++i) {
            if (handled[i]) sigaction(kSignals[i], &previousActions[i], nullptr);
        }
    }
}

void setSlotName(int index, char (Slot::*field)[PATH_MAX], const std::string& name) {
    if (index < 0) return;
    SignalsHeld held;
    char* to = slots[index].*field;
    const std::size_t n = std::min(name.size(), std::size_t(PATH_MAX - 1));
    std::memcpy(to, name.data(), n);
    to[n] = '\0';
}

// ---- Names ----

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a name stands for once its symbolic links are followed, whether
// or not that file exists yet.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string target(std::size_t(PATH_MAX), '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) return path;
        target.resize(std::size_t(n));
        path = target.front() == '/' ? target : folderOf(path) + "/" + target;
    }
    return path;
}

std::string randomLetters(std::size_t count) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::random_device device;
    std::uniform_int_distribution<int> pick(0, int(sizeof kLetters) - 2);
    std::string letters;
    for (std::size_t i = 0; i < count; ++i) letters += kLetters[pick(device)];
    return letters;
}

// Makes a folder's entries last a crash, as far as the file system lets it.
void syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool writeAll(int fd, const char* data, std::size_t size, int& code) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            code = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool readAll(int fd, std::string& bytes, int& code) {
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            code = errno;
            return false;
        }
        if (n == 0) return true;
        bytes.append(chunk, std::size_t(n));
    }
}

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A new file named `stem`, six random characters and `suffix` in `folder`,
// only its owner allowed in; -1 with errno when the folder takes none.
int createUnique(const std::string& folder, const std::string& stem, const std::string& suffix,
                 std::string& name) {
    for (int tries = 0; tries < 100; ++tries) {
        name = folder + "/" + stem + randomLetters(6) + suffix;
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::string temporaryFolder() {
    const char* tmpdir = getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

}  // namespace

OutputError::OutputError(Step step, std::string file, std::string reason, std::string folder)
    : Error(composed(step, file, reason, folder)),
      step_(step),
      file_(std::move(file)),
      reason_(std::move(reason)),
      folder_(std::move(folder)) {}

SafeOutput::SafeOutput(const std::string& name) : shown_(name) {
    if (name.empty()) raise(Step::Create, shown_, ENOENT);
    target_ = followLinks(name);
    folder_ = folderOf(target_);
    existed_ = stat(target_.c_str(), &old_) == 0;
    if (existed_ && S_ISDIR(old_.st_mode)) raise(Step::Create, shown_, EISDIR);
    if (existed_ && !S_ISREG(old_.st_mode)) {
        openAsItIs();
        return;
    }
    slot_ = takeSlot();
    try {
        if (existed_ && old_.st_nlink > 1) {
            openOverWrite();
        } else if (!openReplacement()) {
            openOverWrite();
        }
    } catch (...) {
        abandon();
        throw;
    }
}

SafeOutput SafeOutput::standardOutput() {
    SafeOutput out;
    out.fd_ = STDOUT_FILENO;
    out.ownsFd_ = false;
    out.shown_ = "-";
    return out;
}

SafeOutput::SafeOutput(SafeOutput&& other) noexcept
    : mode_(other.mode_),
      fd_(std::exchange(other.fd_, -1)),
      ownsFd_(other.ownsFd_),
      done_(std::exchange(other.done_, true)),
      existed_(other.existed_),
      overwriting_(std::exchange(other.overwriting_, false)),
      old_(other.old_),
      target_(std::move(other.target_)),
      shown_(std::move(other.shown_)),
      folder_(std::move(other.folder_)),
      temporary_(std::move(other.temporary_)),
      backup_(std::move(other.backup_)),
      oldContent_(std::move(other.oldContent_)),
      slot_(std::exchange(other.slot_, -1)) {
    // The handler's table points into the old content, which has moved.
    if (slot_ >= 0 && mode_ == Mode::OverWrite) {
        SignalsHeld held;
        slots[slot_].old = oldContent_.data();
    }
}

SafeOutput::~SafeOutput() { abandon(); }

void SafeOutput::openAsItIs() {
    // Not blocking, so that a named pipe with no reader is an error at
    // once (ENXIO) instead of a wait for one.
    fd_ = open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) raise(Step::Create, shown_, errno);
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    mode_ = Mode::AsItIs;
}

// False, with nothing made, when a replacement would change what the file
// is: the folder takes no new file, or the owner or group cannot be kept.
bool SafeOutput::openReplacement() {
    const mode_t newMode = existed_ ? (old_.st_mode & 07777) : (0666 & ~currentUmask());
    fd_ = open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0 && access(("/proc/self/fd/" + std::to_string(fd_)).c_str(), F_OK) == 0) {
        mode_ = Mode::Nameless;
    } else {
        if (fd_ >= 0) {
            // Without /proc there is no naming it once it is written.
            close(fd_);
            fd_ = -1;
        }
        fd_ = createUnique(folder_, ".quibbet-", "", temporary_);
        if (fd_ < 0) {
            const int code = errno;
            if (existed_ && (code == EACCES || code == EPERM || code == EROFS)) return false;
            raise(Step::Create, shown_, code);
        }
        mode_ = Mode::Named;
        setSlotName(slot_, &Slot::temporary, temporary_);
    }
    if (existed_) {
        struct stat made {};
        if (fstat(fd_, &made) != 0 || ((made.st_uid != old_.st_uid || made.st_gid != old_.st_gid) &&
                                       fchown(fd_, old_.st_uid, old_.st_gid) != 0)) {
            discardReplacement();
            return false;
        }
    }
    fchmod(fd_, newMode);
    return true;
}

void SafeOutput::openOverWrite() {
    mode_ = Mode::OverWrite;
    fd_ = open(target_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) raise(Step::Create, shown_, errno);
    int code = 0;
    if (!readAll(fd_, oldContent_, code)) raise(Step::Create, shown_, code);
    if (!oldContent_.empty()) {
        // The copy goes beside the file, where its user looks first, else
        // into the temporary folder.
        std::string leaf = leafOf(target_) + ".quibbet-old-";
        if (leaf.size() + 6 > NAME_MAX) leaf = "quibbet-old-";
        int copy = createUnique(folder_, leaf, "", backup_);
        std::string where = folder_;
        if (copy < 0) {
            where = temporaryFolder();
            copy = createUnique(where, leaf, "", backup_);
        }
        if (copy < 0) raise(Step::Create, shown_, errno, where);
        setSlotName(slot_, &Slot::backup, backup_);
        const bool kept = writeAll(copy, oldContent_.data(), oldContent_.size(), code) &&
                          (fsync(copy) == 0 || ((code = errno), false));
        close(copy);
        if (!kept) raise(Step::Create, shown_, code, where);
        syncFolder(where);
    }
    {
        SignalsHeld held;
        if (slot_ >= 0) {
            slots[slot_].fd = fd_;
            slots[slot_].old = oldContent_.data();
            slots[slot_].oldSize = oldContent_.size();
            slots[slot_].overwriting = 1;
        }
        overwriting_ = true;
    }
    if (lseek(fd_, 0, SEEK_SET) != 0 || ftruncate(fd_, 0) != 0) raise(Step::Write, shown_, errno);
}

void SafeOutput::write(const char* data, std::size_t size) {
    int code = 0;
    if (!writeAll(fd_, data, size, code)) fail(code);
}

void SafeOutput::fail(int code) {
    abandon();
    raise(Step::Write, shown_, code);
}

void SafeOutput::nameTheNamelessFile() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (!existed_) {
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return;
        }
        if (errno != EEXIST) raise(Step::Create, shown_, errno);
    }
    // A name can only be given to a nameless file where none is, so it gets
    // a temporary one beside the target, which then takes the target's place.
    for (int tries = 0;; ++tries) {
        temporary_ = folder_ + "/.quibbet-" + randomLetters(6);
        setSlotName(slot_, &Slot::temporary, temporary_);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            break;
        }
        if (errno != EEXIST || tries == 100) {
            const int code = errno;
            temporary_.clear();
            setSlotName(slot_, &Slot::temporary, temporary_);
            raise(Step::Create, shown_, code);
        }
    }
    // New content that cannot take the file's place leaves the file as it
    // was: it could not be created.
    if (rename(temporary_.c_str(), target_.c_str()) != 0) raise(Step::Create, shown_, errno);
    temporary_.clear();
    setSlotName(slot_, &Slot::temporary, temporary_);
}

void SafeOutput::commit() {
    if (done_) return;
    try {
        if (interrupted) raise(Step::Write, shown_, EINTR);
        switch (mode_) {
            case Mode::AsItIs:
                // A device or a pipe may take no fsync; what it was given is its.
                break;
            case Mode::Nameless:
                if (fsync(fd_) != 0) raise(Step::Write, shown_, errno);
                nameTheNamelessFile();
                syncFolder(folder_);
                break;
            case Mode::Named:
                if (fsync(fd_) != 0) raise(Step::Write, shown_, errno);
                if (rename(temporary_.c_str(), target_.c_str()) != 0) {
                    raise(Step::Create, shown_, errno);
                }
                temporary_.clear();
                setSlotName(slot_, &Slot::temporary, temporary_);
                syncFolder(folder_);
                break;
            case Mode::OverWrite:
                if (fsync(fd_) != 0) raise(Step::Write, shown_, errno);
                {
                    // The new content is the file's: a signal from here on
                    // leaves it.
                    SignalsHeld held;
                    overwriting_ = false;
                    if (slot_ >= 0) slots[slot_].overwriting = 0;
                }
                if (!backup_.empty()) {
                    unlink(backup_.c_str());
                    syncFolder(folderOf(backup_));
                }
                break;
        }
        if (ownsFd_ && fd_ >= 0 && close(std::exchange(fd_, -1)) != 0) {
            // Only a file written over has its new content in place by now.
            if (mode_ != Mode::OverWrite) raise(Step::Write, shown_, errno);
        }
    } catch (...) {
        abandon();
        throw;
    }
    finishSlot();
    done_ = true;
}

void SafeOutput::abandon() noexcept {
    if (done_) return;
    done_ = true;
    {
        // The handler may not undo the same things half-way through.
        SignalsHeld held;
        if (!temporary_.empty()) unlink(temporary_.c_str());
        bool restored = true;
        if (overwriting_) {
            restored = writeAllAt(fd_, oldContent_.data(), oldContent_.size(), 0) &&
                       ftruncate(fd_, off_t(oldContent_.size())) == 0 && fsync(fd_) == 0;
        }
        // A copy that holds the only old content left stays for its user.
        if (restored && !backup_.empty()) unlink(backup_.c_str());
        if (slot_ >= 0) {
            slots[slot_].overwriting = 0;
            slots[slot_].temporary[0] = '\0';
            slots[slot_].backup[0] = '\0';
        }
    }
    if (ownsFd_ && fd_ >= 0) close(std::exchange(fd_, -1));
    finishSlot();
}

// Gives up a replacement before anything was written to it, keeping the slot.
void SafeOutput::discardReplacement() noexcept {
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
    setSlotName(slot_, &Slot::temporary, temporary_);
    if (fd_ >= 0) close(std::exchange(fd_, -1));
}

void SafeOutput::finishSlot() noexcept { releaseSlot(std::exchange(slot_, -1)); }

std::string keepInNewFile(const std::vector<std::string>& folders, const std::string& stem,
                          const std::string& suffix, const char* data, std::size_t size,
                          std::string& reason) {
    int code = ENOENT;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        std::string name;
        const int fd = createUnique(folder, stem, suffix, name);
        if (fd < 0) {
            code = errno;
            continue;
        }
        const bool kept =
            writeAll(fd, data, size, code) && (fsync(fd) == 0 || ((code = errno), false));
        if (close(fd) == 0 && kept) {
            syncFolder(folder);
            return name;
        }
        unlink(name.c_str());
    }
    reason = reasonOf(code);
    return {};
}

}  // namespace quibbet
