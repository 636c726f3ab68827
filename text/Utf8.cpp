#include "Utf8.h"

namespace lanzhou {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the UTF-8 sequence at the start of non-empty `bytes`: its length and code point, or
// for a malformed one the length of its longest valid beginning (at least 1) and U+FFFD, so
// decoding goes on with the byte that broke it, as browsers do.
size_t decodeUtf8At(std::string_view bytes, char32_t* decoded) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    *decoded = kReplacement;
    if (b0 < 0x80) {
        *decoded = b0;
        return 1;
    }
    size_t length = 0;
    char32_t c = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        low = b0 == 0xE0 ? 0xA0 : 0x80;
        high = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        low = b0 == 0xF0 ? 0x90 : 0x80;
        high = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 1;
    }
    for (size_t i = 1; i < length; ++i) {
        if (i >= bytes.size())
            return i;
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < low || b > high)
            return i;
        low = 0x80;
        high = 0xBF;
        c = (c << 6) | (b & 0x3F);
    }
    *decoded = c;
    return length;
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    char32_t c = 0;
    while (!bytes.empty()) {
        const size_t length = decodeUtf8At(bytes, &c);
        // A replacement character in the input itself is valid; one from a malformed
        // sequence comes with a length other than the character's own three bytes.
        if (c == kReplacement && !bytes.starts_with("\xEF\xBF\xBD"))
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t c) {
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

std::u32string Utf8ToUtf32(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t c = 0;
        bytes.remove_prefix(decodeUtf8At(bytes, &c));
        out.push_back(c);
    }
    return out;
}

} // namespace lanzhou
