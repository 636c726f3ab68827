/*
 * Converts between the program's GBK text and the encodings met at its edges: file contents,
 * command-line arguments and output. Well-formed non-ASCII UTF-8 becomes GBK through UTF-32,
 * anything else is kept as GBK bytes, and file text is brought to CR LF line ends unless it
 * already has some or has no LF at all.
 */
#include "Encoding.h"

#include "Gbk.h"
#include "Utf8.h"

#include <cstring>
#include <iconv.h>
#include <langinfo.h>

namespace lanzhou::cli {

namespace {

// Pure ASCII is the same bytes in GBK and UTF-8, so callers treat it as GBK and skip conversion.
bool isAscii(std::string_view bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// `in` converted from `from` to UTF-8 by iconv; nothing when any of it cannot be.
std::optional<std::string> iconvToUtf8(const char* from, std::string_view in) {
    const iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Leaves room for four output bytes per input byte plus eight; output that still does not fit
    // fails the call like bad input.
    std::string out(in.size() * 4 + 8, '\0');
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // Either check rejects the whole argument rather than keeping a partial conversion.
    if (rc == static_cast<size_t>(-1) || inLeft != 0)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

std::optional<Text> utf8ToGbk(std::string_view utf8) {
    if (!IsValidUtf8(utf8))
        return std::nullopt;
    return Utf32ToGbk(Utf8ToUtf32(utf8));
}

std::string encodeAs(std::string_view text, Encoding encoding) {
    return encoding == Encoding::Utf8 ? gbkToUtf8(text) : std::string(text);
}

Text linesFromFileBytes(std::string_view bytes, bool* utf8) {
    Text text;
    const bool isUtf8 = IsValidUtf8(bytes) && !isAscii(bytes);
    if (isUtf8) {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        text = *utf8ToGbk(bytes);
    } else {
        text.assign(bytes);
    }
    if (utf8 != nullptr)
        *utf8 = isUtf8;
    // Text written by the window (or any CR LF file) is taken exactly as the window would.
    if (text.find("\r\n") != Text::npos || text.find('\n') == Text::npos)
        return text;
    Text converted;
    converted.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    return converted;
}

bool linesAsTheyAre(std::string_view bytes) {
    // These tests must keep matching the string_view overload: not converted (invalid UTF-8 or
    // ASCII only), and either some CR LF or no LF at all.
    return (!IsValidUtf8(bytes) || isAscii(bytes)) &&
           (bytes.find("\r\n") != std::string_view::npos ||
            bytes.find('\n') == std::string_view::npos);
}

Text linesFromFileBytes(std::string&& bytes, bool* utf8) {
    if (!linesAsTheyAre(bytes))
        return linesFromFileBytes(std::string_view(bytes), utf8);
    if (utf8 != nullptr)
        *utf8 = false;
    return std::move(bytes);
}

std::optional<Text> argumentToGbk(std::string_view argument) {
    if (isAscii(argument))
        return Text(argument);
    // ANSI_X3.4-1968 is the ASCII codeset name, so non-ASCII bytes under it are read as UTF-8.
    // GBK-family codesets pass through unchanged, and any other codeset goes through iconv to
    // UTF-8 first.
    const std::string codeset = nl_langinfo(CODESET);
    if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968")
        return utf8ToGbk(argument);
    if (codeset == "GBK" || codeset == "GB18030" || codeset == "GB2312" || codeset == "EUC-CN")
        return Text(argument);
    const std::optional<std::string> utf8 = iconvToUtf8(codeset.c_str(), argument);
    if (!utf8)
        return std::nullopt;
    return utf8ToGbk(*utf8);
}

} // namespace lanzhou::cli
