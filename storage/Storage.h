#pragma once

#include "Text.h"

#include <chrono>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace lanzhou {

/// How a read of a whole file ended.
enum class ReadOutcome {
    Read,      ///< The file was read (its text may still be empty).
    Missing,   ///< No file (or no folder) at the path.
    Unreadable ///< A file exists but could not be read: read-only, not a regular file, kept
               ///< locked by another process's write for too long, or a failed read.
};

/// An open file kept by a read so that every `WriteWholeFile` of it fails until it is released.
class FileHold {
public:
    FileHold() = default;
    ~FileHold();
    FileHold(FileHold&& other) noexcept;
    FileHold& operator=(FileHold&& other) noexcept;
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    /// True while the hold keeps a file open.
    bool active() const { return m_fd >= 0; }
    /// Closes the file and lets writes through again; harmless when nothing is held.
    void release();

private:
    friend Text ReadWholeFile(const Text& path, FileHold* hold, ReadOutcome* outcome);
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

/// A file's text up to its first NUL or 0x1A outside a two-byte character; the empty text when
/// the file is missing, read-only or unwritable, which `outcome` tells apart from an empty file.
/// A write in progress (in any process) is waited for, up to `setReadWaitLimit`. Never creates
/// the file. With `hold`, the file stays open (and unwritable) until the hold is released.
Text ReadWholeFile(const Text& path, FileHold* hold = nullptr, ReadOutcome* outcome = nullptr);

/// How long a read waits for another write of the same file to end before it gives up (3 s
/// unless changed); tests shorten it.
void setReadWaitLimit(std::chrono::milliseconds limit);

/// Replaces the file's content whole through a temporary file and a rename, so it holds either
/// the old or the new content, also after a power loss (the temporary file is synced before the
/// rename, the folder after it); false for an empty path, a missing folder, a read-only or held
/// file, or any failed step (a write-back error included), which leave the old content and no
/// temporary file; errno then tells why (EACCES for a read-only file, EBUSY for one held or
/// being written elsewhere, EIO for a failed sync). A write-back error of the folder after the
/// rename also gives false (EIO), with the new content in place.
bool WriteWholeFile(const Text& path, const Text& content);

/// Replaces the `fdatasync` that saves call, so tests can see the syncs and make them fail; null
/// restores the real one.
void setFileSync(int (*sync)(int fd));

/// Syncs `fd` through the current sync function; false with errno set when it fails.
bool syncFile(int fd);

/// Syncs the folder that holds `path`, so a rename into it survives a power loss; false with
/// errno set when the folder cannot be opened or synced.
bool syncFolderOf(const Text& path);

/// True for a regular file that someone may write: the read-only attribute of other platforms is
/// a file without write bits, refused even to root.
bool isWritableFile(const struct stat& st);

/// Writes all of `bytes` to `fd`, retrying after signals; false on any error.
bool writeAllBytes(int fd, std::string_view bytes);

/// The process's current working folder; the empty text when it cannot be determined.
Text WorkingFolder();

/// `folder` + "/" + `relative`, or `relative` alone when `folder` is empty, so an unknown working
/// folder never turns a data path into one at the filesystem root.
Text dataPath(const Text& folder, const Text& relative);

/// Creates the `data` folder under `folder` when it is missing; true when it exists afterwards.
bool ensureDataFolder(const Text& folder);

} // namespace lanzhou
