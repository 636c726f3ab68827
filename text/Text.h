#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou {

/// GBK bytes without NUL; positions are 1-based byte positions.
using Text = std::string;
/// An ordered list of lines, as `SplitLines` makes it.
using LineList = std::vector<Text>;
/// Raw bytes as read from a file or a socket; may hold NUL bytes.
using Bytes = std::string;

/// True when `byte` starts a two-byte character (0x80 or more).
inline bool isLeadByte(unsigned char byte) {
    return byte >= 0x80;
}

/// Splits at CR LF walking whole characters; a final CR LF adds no item, the empty text gives none.
LineList SplitLines(std::string_view text);

/// Splits like `SplitLines` but returns views into `text`, which must outlive them.
std::vector<std::string_view> SplitLineViews(std::string_view text);

/// Writes every item followed by CR LF; the empty list gives the empty text.
Text JoinLines(const LineList& lines);

/// 1-based position of the first `needle` at a character start, 1 for an empty needle, -1 when
/// absent or when `text` is empty.
int32_t FindText(std::string_view text, std::string_view needle);

/// Replaces at most `maxCount` occurrences of `search` from character starts at or after `start`.
Text ReplaceText(std::string_view text, std::string_view search, std::string_view replacement,
                 int32_t start, int32_t maxCount);

/// Leading integer after full-width folding and white space; wraps modulo 2^32, 0 without digits.
int32_t TextToInt(std::string_view text);

/// Leading decimal real (exponent letters e, E, d, D) after full-width folding; 0.0 without one.
double TextToReal(std::string_view text);

/// Plain decimal digits with a leading minus for negative values.
Text IntToText(int32_t value);

/// At most 13 significant digits, trailing zeros dropped: 16.0 gives "16", 2.5 gives "2.5".
Text RealToText(double value);

/// The one-byte text of `code`; code 0 gives the empty text.
Text CharFromCode(int code);

/// The text's bytes, without terminator.
Bytes TextToBytes(std::string_view text);

/// The bytes up to the first NUL, taken as GBK without conversion.
Text BytesToText(std::string_view bytes);

} // namespace lanzhou
