#pragma once

#include <string>
#include <string_view>

namespace lanzhou::cli {

/// Where the program's output goes: standard output, or a temporary file beside the target that
/// is renamed over it only when the run ends well, so a failed or killed run leaves the target as
/// it was.
class Output {
public:
    Output() = default;
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    /// Writes to standard output.
    void openStandardOutput();
    /// Creates the temporary file for `path` (locked, so two runs cannot write one target);
    /// false with `error` set when it cannot be made.
    bool openFile(const std::string& path, std::string* error);
    /// Buffers `bytes`; a failed write is remembered and reported by `finish`.
    void write(std::string_view bytes);
    /// Writes what is buffered now, for output a user watches as it comes.
    void flushNow() { flush(); }
    /// Flushes, and for a file renames it into place; false with `error` set on any failure.
    bool finish(std::string* error);
    /// Removes the temporary file, leaving the target untouched.
    void abandon();

private:
    bool flush();

    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_failed = false;
    std::string m_path;
    std::string m_temporary;
    std::string m_buffer;
};

/// The temporary file beside `path` that output to `path` is written to: ".NAME.partial".
std::string temporaryFor(const std::string& path);

/// From now on SIGINT and SIGTERM remove the temporary file of the output being written, if any,
/// before the program ends as the signal would end it.
void removeTemporaryOnSignals();

/// Replaces `path` with `bytes` through a temporary file and a rename; false with `error` set.
bool replaceFile(const std::string& path, std::string_view bytes, std::string* error);

/// The name a file written by a library (a workbook) gets beside `path` until it is whole.
std::string temporaryBeside(const std::string& path);

/// Renames the finished `temporary` over `path`; false with `error` set, the temporary removed.
bool placeFinished(const std::string& temporary, const std::string& path, std::string* error);

/// Removes `path` if it exists; false only when it exists and cannot be removed.
bool removeFile(const std::string& path);

} // namespace lanzhou::cli
