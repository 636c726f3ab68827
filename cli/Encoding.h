#pragma once

#include "Text.h"

#include <optional>
#include <string>
#include <string_view>

namespace lanzhou::cli {

/// The two encodings the program reads and writes besides the core's GBK.
enum class Encoding { Gbk, Utf8 };

/// GBK text of well-formed UTF-8, characters GBK lacks in their GB18030 form; nothing when
/// `utf8` is not well-formed.
std::optional<Text> utf8ToGbk(std::string_view utf8);

/// `text` in `encoding`: unchanged for GBK, converted for UTF-8.
std::string encodeAs(std::string_view text, Encoding encoding);

/// A file's lines as GBK text with CR LF ends: well-formed UTF-8 (a leading byte-order mark
/// dropped) is converted, anything else is taken as GBK; text without any CR LF is split at LF.
/// `utf8` tells which was found (false for pure ASCII).
Text linesFromFileBytes(std::string_view bytes, bool* utf8 = nullptr);

/// True when `linesFromFileBytes` gives `bytes` back unchanged: GBK (or ASCII) already in CR LF
/// lines, or a single line.
bool linesAsTheyAre(std::string_view bytes);

/// `linesFromFileBytes` that takes over `bytes` when they need no conversion, so a large GBK file
/// is not held twice.
Text linesFromFileBytes(std::string&& bytes, bool* utf8 = nullptr);

/// A command-line argument in the locale's encoding converted to GBK; nothing when it is not
/// valid in that encoding. An ASCII-only locale takes UTF-8 arguments as UTF-8.
std::optional<Text> argumentToGbk(std::string_view argument);

} // namespace lanzhou::cli
