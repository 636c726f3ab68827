#pragma once

#include "Text.h"

#include <ctime>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace lanzhou {

/// What became of an attempt to add bytes at the end of a file.
enum class AppendOutcome { Appended, Refused, NotInStep };

/// Keeps one editor's file in step with the editor's text, so that a save after an append writes
/// only the new bytes when the file is known to hold the editor's previous text.
class EditorFile {
public:
    /// Notes that `path` was just read into the editor as `textSize` bytes; the file counts as in
    /// step only when its size on disk is exactly that (a read cut at a NUL byte is not).
    void noteLoaded(const Text& path, size_t textSize);

    /// Makes the file at `path` hold `text`: when `appended` (the tail `text` just gained) is
    /// given and the file still is as this object last left it (same file, size and time, and
    /// its last bytes those of the previous text), only that tail is written; otherwise the whole
    /// text. False when the file could not be written (missing folder, read-only or held file),
    /// leaving its old content; errno then tells why.
    bool save(const Text& path, const Text& text, std::optional<std::string_view> appended);

    /// Forgets what the file holds, so the next save writes it whole.
    void forget() { m_known.reset(); }

private:
    struct Known {
        Text path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec mtime{};
    };
    // Notes the file's identity when it holds exactly `size` bytes; forgets it otherwise.
    void remember(const Text& path, size_t size);

    std::optional<Known> m_known;
};

/// How many of the file's last bytes an append compares with what the editor held before it;
/// file times alone miss a same-size rewrite within one tick of the kernel's clock.
inline constexpr size_t AppendCheckBytes = 4096;

/// Adds `bytes` at the end of the existing file at `path` when it is still the file `device` /
/// `inode` of `expectedSize` bytes last changed at `expectedMtime` and ending in `expectedTail`
/// (read back with one pread): Refused for a read-only or held file (the same cases
/// `WriteWholeFile` refuses; errno tells why), NotInStep when the file is missing or has changed
/// since. A failed write is undone by cutting the file back to its old length.
AppendOutcome AppendToFile(const Text& path, std::string_view bytes, dev_t device, ino_t inode,
                           off_t expectedSize, const timespec& expectedMtime,
                           std::string_view expectedTail);

/// Calls `hook` in every append between opening the file and locking it, where another process
/// may replace the file; for tests. Null removes it.
void setBeforeAppendLock(void (*hook)());

} // namespace lanzhou
