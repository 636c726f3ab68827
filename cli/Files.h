#pragma once

#include "Text.h"

#include <optional>
#include <string>
#include <string_view>

namespace lanzhou::cli {

/// Appends everything left to read from `fd` to `out`, retrying after signals; false on an error.
bool readAllBytes(int fd, std::string& out);

/// The bytes of `path`, or of standard input for "-"; nothing with `error` set when it cannot be
/// read.
std::optional<std::string> readInput(const std::string& path, std::string* error);

/// A file of the window's working folder read as the window reads it, under its shared lock,
/// waiting up to 10 s while another process writes it; nothing with `error` set when it is
/// missing, not a writable regular file (as the window needs) or stays locked.
std::optional<Text> readCategoryFile(const std::string& path, std::string* error);

/// Replaces a file of the window's working folder whole with the window's locks, waiting up to
/// 10 s while the window holds it to fill an editor; false with `error` set.
bool replaceCategoryFile(const std::string& path, const Text& text, std::string* error);

/// The bytes of an input without a copy where it can: a regular file is mapped into memory,
/// standard input and anything else is read.
class InputBytes {
public:
    InputBytes() = default;
    ~InputBytes();
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;

    /// Opens `path`, or standard input for "-"; false with `error` set when it cannot be read.
    bool open(const std::string& path, std::string* error);
    /// The bytes; valid while this object lives.
    std::string_view view() const;

private:
    void* m_map = nullptr;
    size_t m_size = 0;
    std::string m_read;
};

} // namespace lanzhou::cli
