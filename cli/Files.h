#pragma once

#include "Text.h"

#include <optional>
#include <string>

namespace lanzhou::cli {

/// The bytes of `path`, or of standard input for "-"; nothing with `error` set when it cannot be
/// read.
std::optional<std::string> readInput(const std::string& path, std::string* error);

} // namespace lanzhou::cli
