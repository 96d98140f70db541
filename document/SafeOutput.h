#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Error.h"

namespace quibbet {

// An output that could not be made or written. `file` is the name (as bytes)
// of the file at fault, `folder` that of a folder that was at fault instead
// (the one the copy of the old content was to go to), and `reason` the
// system's text for what went wrong. The message says all three, with the
// names as they are; a caller that shows it on a terminal builds its own
// from the parts.
class OutputError : public Error {
public:
    enum class Step {
        Create,  // nothing was written: the file or its replacement could not be made
        Write,   // the content could not be written, or could not take the file's place
    };

    OutputError(Step step, std::string file, std::string reason, std::string folder = {});

    Step step() const { return step_; }
    const std::string& file() const { return file_; }
    const std::string& reason() const { return reason_; }
    const std::string& folder() const { return folder_; }

private:
    Step step_;
    std::string file_;
    std::string reason_;
    std::string folder_;
};

// One file the program writes, by the rules the README's "Writing files"
// gives: a regular file is replaced by its new content only once every byte
// of it is on the disk, through a nameless file beside it where the file
// system makes one and a ".quibbet-XXXXXX" file beside it where not, which
// takes the old file's owner, group and permissions. A file with other names
// (hard links), or whose owner or group cannot be kept, or in a folder that
// takes no new file, is written over where it stands, after a copy of its
// old content ("NAME.quibbet-old-XXXXXX" beside it, else in $TMPDIR) is on
// the disk; the copy goes once the new content is. A device or a named pipe
// is written as it is, and a pipe that nobody reads is an error at once.
// SIGINT, SIGTERM and SIGHUP while an output is open leave the old file as
// it was and no temporary file behind.
class SafeOutput {
public:
    // Opens `name` (bytes, which need not be UTF-8). A symbolic link is
    // followed: the file it names is written.
    // Throws OutputError (Create).
    explicit SafeOutput(const std::string& name);
    // The standard output, written as it is.
    static SafeOutput standardOutput();

    // Not committed: the file stays as it was.
    ~SafeOutput();
    SafeOutput(SafeOutput&& other) noexcept;
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;
    SafeOutput& operator=(SafeOutput&&) = delete;

    // The descriptor to write the content to, from its start; it may seek.
    int descriptor() const { return fd_; }
    // Whether a write may seek: false for a device, a pipe, the standard output.
    bool seekable() const { return mode_ != Mode::AsItIs; }

    // Writes every byte at the descriptor's offset. Throws OutputError (Write).
    void write(const char* data, std::size_t size);
    // Makes what was written the file's content, on the disk.
    // Throws OutputError (Write), after which the file is as it was.
    void commit();
    // Leaves the file as it was. Once committed, it does nothing.
    void abandon() noexcept;
    // Abandons, then throws the OutputError (Write) of `code`, an errno met
    // in a write made on descriptor() directly.
    [[noreturn]] void fail(int code);

private:
    enum class Mode {
        AsItIs,     // a device, a pipe, the standard output
        Nameless,   // an O_TMPFILE file in the target's folder
        Named,      // a temporary file beside the target
        OverWrite,  // the target itself, its old content kept beside it
    };

    SafeOutput() = default;
    void openAsItIs();
    bool openReplacement();
    void openOverWrite();
    void nameTheNamelessFile();
    void discardReplacement() noexcept;
    void finishSlot() noexcept;

    Mode mode_ = Mode::AsItIs;
    int fd_ = -1;
    bool ownsFd_ = true;
    bool done_ = false;
    bool existed_ = false;
    bool overwriting_ = false;  // the target cut, its old content not yet replaced
    struct stat old_ {};        // the target's, when it existed
    std::string target_;        // the file written, links followed
    std::string shown_;         // the name as given, for messages
    std::string folder_;        // the target's folder
    std::string temporary_;     // a named temporary file's
    std::string backup_;        // the copy of the old content's
    std::string oldContent_;    // kept in memory too, to write back
    int slot_ = -1;             // in the table the signal handler reads
};

// Writes `size` bytes into a new file in the first of `folders` that takes
// it, named `stem` and six random characters and `suffix`, only its owner
// allowed to read it; its name, or an empty string when no folder took it
// (with the last errno's text in `reason`).
std::string keepInNewFile(const std::vector<std::string>& folders, const std::string& stem,
                          const std::string& suffix, const char* data, std::size_t size,
                          std::string& reason);

}  // namespace quibbet
