#include "Encoding.h"

#include "Gbk.h"

#include <cstring>
#include <iconv.h>
#include <langinfo.h>

namespace lanzhou::cli {

namespace {

// Decodes one well-formed UTF-8 sequence at `i`; advances `i`, or returns false.
bool decodeUtf8(std::string_view bytes, size_t& i, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
        out = b0;
        ++i;
        return true;
    }
    size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, c = b0 & 0x1F, least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, least = 0x10000;
    } else {
        return false;
    }
    if (i + length > bytes.size())
        return false;
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if ((b & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    out = c;
    i += length;
    return true;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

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
    std::string out(in.size() * 4 + 8, '\0');
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || inLeft != 0)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    char32_t c = 0;
    for (size_t i = 0; i < bytes.size();)
        if (!decodeUtf8(bytes, i, c))
            return false;
    return true;
}

std::optional<Text> utf8ToGbk(std::string_view utf8) {
    std::u32string wide;
    wide.reserve(utf8.size());
    char32_t c = 0;
    for (size_t i = 0; i < utf8.size();) {
        if (!decodeUtf8(utf8, i, c))
            return std::nullopt;
        wide.push_back(c);
    }
    return Utf32ToGbk(wide);
}

std::string gbkToUtf8(std::string_view gbk) {
    if (isAscii(gbk))
        return std::string(gbk);
    std::string out;
    out.reserve(gbk.size() * 3 / 2 + 4);
    for (const char32_t c : GbkToUtf32(gbk))
        appendUtf8(out, c);
    return out;
}

std::string encodeAs(std::string_view text, Encoding encoding) {
    return encoding == Encoding::Utf8 ? gbkToUtf8(text) : std::string(text);
}

Text linesFromFileBytes(std::string_view bytes, bool* utf8) {
    Text text;
    const bool isUtf8 = isValidUtf8(bytes) && !isAscii(bytes);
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

std::optional<Text> argumentToGbk(std::string_view argument) {
    if (isAscii(argument))
        return Text(argument);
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
