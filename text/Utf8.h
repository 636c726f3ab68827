#pragma once

#include <string>
#include <string_view>

namespace lanzhou {

/// True when `bytes` are valid UTF-8 (no overlong forms, surrogates or code points past
/// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

/// Appends `c` to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

/// UTF-8 decoded to code points, each malformed sequence as U+FFFD.
std::u32string Utf8ToUtf32(std::string_view bytes);

} // namespace lanzhou
