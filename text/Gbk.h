#pragma once

#include "Text.h"

#include <string>
#include <string_view>

namespace lanzhou {

/// First code point of the 128 reserved for bytes that are not valid GBK or GB18030: such a byte
/// b (0x80..0xFF) decodes to kRawByteBase + b and encodes back to b.
inline constexpr char32_t kRawByteBase = 0x10FE00;

/// First and last code points of the block the editors keep for stand-ins of characters that a
/// text document would turn into line breaks. Like the raw-byte range, no bytes decode into it:
/// the GB18030 four-byte forms of these code points decode as raw bytes.
inline constexpr char32_t kStandInFirst = 0x10FD00;
inline constexpr char32_t kStandInLast = 0x10FDFF;

/// True for a code point that no GBK or GB18030 bytes decode to: the raw-byte range and the
/// stand-in block.
bool IsReservedCodePoint(char32_t c);

/// Decodes GBK (and GB18030 four-byte forms) to UTF-32; invalid bytes map to the reserved range.
std::u32string GbkToUtf32(std::string_view text);

/// Encodes UTF-32 to GBK, using GB18030 four-byte forms for characters GBK cannot hold.
Text Utf32ToGbk(std::u32string_view text);

/// Decodes GBK to UTF-16 (for the windows); lossless together with `Utf16ToGbk`.
std::u16string GbkToUtf16(std::string_view text);

/// Encodes UTF-16 to GBK; a lone surrogate is stored as the GB18030 form of U+FFFD.
Text Utf16ToGbk(std::u16string_view text);

/// Converts UTF-8 (the source's literals) to GBK; used for the system's own texts.
Text gbk(std::string_view utf8);

/// Converts GBK to UTF-8, for logs and test messages.
std::string gbkToUtf8(std::string_view text);

} // namespace lanzhou
