#pragma once

#include "Text.h"

#include <optional>
#include <string>

namespace lanzhou::cli {

/// Appends everything left to read from `fd` to `out`, retrying after signals; false on an error.
bool readAllBytes(int fd, std::string& out);

/// The bytes of `path`, or of standard input for "-"; nothing with `error` set when it cannot be
/// read.
std::optional<std::string> readInput(const std::string& path, std::string* error);

} // namespace lanzhou::cli
