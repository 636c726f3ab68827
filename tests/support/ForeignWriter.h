#pragma once

#include <string>
#include <sys/types.h>

namespace lanzhou::test {

/// A second process that keeps a file locked the way a writer of another running copy does
/// while it replaces the file, until told to finish.
class ForeignWriter {
public:
    /// Forks the writer and returns once it holds the lock on the existing file at `path`.
    explicit ForeignWriter(const std::string& path);
    /// Releases the lock if that was not asked for yet and waits for the process to end.
    ~ForeignWriter();
    ForeignWriter(const ForeignWriter&) = delete;
    ForeignWriter& operator=(const ForeignWriter&) = delete;

    /// Returns at once; after `delayMs` (at most 9999) the writer renames a new file holding
    /// `content` into place and then releases the lock, as a whole-file write does.
    void replaceLater(const std::string& content, int delayMs);
    /// Releases the lock without changing the file and returns once it is released.
    void release();

private:
    void awaitAck();

    std::string m_path;
    pid_t m_child = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
    bool m_finishing = false;
    bool m_acked = false;
};

} // namespace lanzhou::test
