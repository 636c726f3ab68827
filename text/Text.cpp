/*
 * Text helpers that work on GBK byte strings: splitting lines through `LineWalker`, joining them
 * with CR LF, searching and replacing, converting numbers to and from text, and cutting bytes at a
 * NUL. Search and replace move one character at a time, so a match never starts on a trail byte.
 * Positions are 1-based, and -1 means no match. Number parsing first folds full-width forms to
 * ASCII and never depends on the process locale.
 */
#include "Text.h"

#include "LineWalker.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace lanzhou {

namespace {

// Gives 2 for a lead byte even when it is the text's last byte, so callers must clamp or stop at
// the end.
size_t charWidth(std::string_view text, size_t pos) {
    return isLeadByte(static_cast<unsigned char>(text[pos])) ? 2 : 1;
}

// Full-width ASCII forms (A3 A1..A3 FE) read as ASCII, the ideographic space as a space; the
// rest is copied character by character so a lead byte never pairs with a folded byte.
std::string foldFullWidth(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // A lead byte with nothing after it falls through and is copied as a single byte.
        if (isLeadByte(lead) && i + 1 < text.size()) {
            const auto trail = static_cast<unsigned char>(text[i + 1]);
            if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
                // The trail minus 0x80 is the ASCII byte, e.g. A3 B1 becomes 0x31, the digit 1.
                out.push_back(static_cast<char>(trail - 0x80));
            } else if (lead == 0xA1 && trail == 0xA1) {
                out.push_back(' ');
            } else {
                out.append(text.substr(i, 2));
            }
            i += 2;
        } else {
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::vector<std::string_view> SplitLineViews(std::string_view text) {
    std::vector<std::string_view> lines;
    // Counting every LF gives an upper bound, since an LF without a CR before it, or one inside a
    // character, breaks no line.
    lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    LineWalker walker(text);
    walker.appendAll(lines);
    return lines;
}

LineList SplitLines(std::string_view text) {
    const auto views = SplitLineViews(text);
    return LineList(views.begin(), views.end());
}

// Each line, the last included, gets a CR LF, and an empty list gives empty text; because a final
// CR LF adds no line, `SplitLines` gives the same list back.
Text JoinLines(const LineList& lines) {
    size_t total = 0;
    for (const auto& line : lines)
        total += line.size() + 2;
    Text out;
    out.reserve(total);
    for (const auto& line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

// Empty text gives -1 even for an empty needle, and an empty needle in any other text is found at
// 1. For "ab" and "b", position 0 fails, the step is one byte, and position 1 matches, giving 2.
int32_t FindText(std::string_view text, std::string_view needle) {
    if (text.empty())
        return -1;
    if (needle.empty())
        return 1;
    const size_t size = text.size();
    size_t pos = 0;
    while (size - pos >= needle.size()) {
        if (text.compare(pos, needle.size(), needle) == 0)
            return static_cast<int32_t>(pos + 1);
        pos += charWidth(text, pos);
        if (pos >= size)
            break;
    }
    return -1;
}

// A `start` below 1 counts as 1, and the bytes before it are copied unchanged. A `maxCount` of 0
// changes nothing, while a negative one counts away from zero and so never stops the loop.
Text ReplaceText(std::string_view text, std::string_view search, std::string_view replacement,
                 int32_t start, int32_t maxCount) {
    if (start < 1)
        start = 1;
    const size_t first = static_cast<size_t>(start) - 1;
    if (text.empty() || search.empty() || first >= text.size() || maxCount == 0)
        return Text(text);
    Text out(text.substr(0, first));
    size_t pos = first;
    int32_t remaining = maxCount;
    while (text.size() - pos >= search.size() && remaining != 0) {
        if (text.compare(pos, search.size(), search) == 0) {
            out += replacement;
            pos += search.size();
            --remaining;
        } else {
            // The clamp keeps a lead byte at the very end from reading past the text.
            const size_t width = std::min(charWidth(text, pos), text.size() - pos);
            out += text.substr(pos, width);
            pos += width;
        }
    }
    out += text.substr(pos);
    return out;
}

int32_t TextToInt(std::string_view text) {
    const std::string folded = foldFullWidth(text);
    size_t i = 0;
    while (i < folded.size() && isSpace(folded[i]))
        ++i;
    bool negative = false;
    if (i < folded.size() && (folded[i] == '+' || folded[i] == '-')) {
        negative = folded[i] == '-';
        ++i;
    }
    // Unsigned arithmetic wraps modulo 2^32 on overflow. For "-5" the value is 5, then 0u - 5,
    // which is -5 as int32_t. No digits gives 0.
    uint32_t value = 0;
    while (i < folded.size() && isDigit(folded[i])) {
        value = value * 10u + static_cast<uint32_t>(folded[i] - '0');
        ++i;
    }
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

double TextToReal(std::string_view text) {
    std::string folded = foldFullWidth(text);
    size_t i = 0;
    while (i < folded.size() && isSpace(folded[i]))
        ++i;
    // Take the longest prefix in decimal notation ourselves, so strtod's hex, inf and nan forms
    // and its locale never apply; d and D are exponent letters like e.
    std::string number;
    size_t j = i;
    if (j < folded.size() && (folded[j] == '+' || folded[j] == '-'))
        number.push_back(folded[j++]);
    size_t digits = 0;
    while (j < folded.size() && isDigit(folded[j])) {
        number.push_back(folded[j++]);
        ++digits;
    }
    if (j < folded.size() && folded[j] == '.') {
        size_t k = j + 1;
        std::string fraction;
        while (k < folded.size() && isDigit(folded[k]))
            fraction.push_back(folded[k++]);
        // A lone "." is no number, but "5." and ".5" are both kept.
        if (digits + fraction.size() > 0) {
            number += "." + fraction;
            digits += fraction.size();
            j = k;
        }
    }
    // Text such as "abc" or "+" has no digits and reads as 0.
    if (digits == 0)
        return 0.0;
    if (j < folded.size() &&
        (folded[j] == 'e' || folded[j] == 'E' || folded[j] == 'd' || folded[j] == 'D')) {
        size_t k = j + 1;
        std::string exponent = "e";
        if (k < folded.size() && (folded[k] == '+' || folded[k] == '-'))
            exponent.push_back(folded[k++]);
        size_t expDigits = 0;
        while (k < folded.size() && isDigit(folded[k])) {
            exponent.push_back(folded[k++]);
            ++expDigits;
        }
        // An exponent letter with no digits is dropped, so "2e" reads as 2, while "1d3" becomes
        // "1e3", which is 1000.
        if (expDigits > 0)
            number += exponent;
    }
    // Qt sets the user's locale at start-up; a decimal comma there must not cut "0.5" to 0.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    return ::strtod_l(number.c_str(), nullptr, cLocale);
}

Text IntToText(int32_t value) {
    return std::to_string(value);
}

Text RealToText(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // As "%.13g" prints in the C locale, whatever the process's locale says.
    char buffer[64];
    // The general format with 13 digits gives "0.1" for 0.1 and "1e+20" for 1e20.
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
    return Text(buffer, end.ptr);
}

Text CharFromCode(int code) {
    // Code 0 gives empty text. Any other code keeps only its low byte, so 0x141 gives "A".
    if (code == 0)
        return Text();
    return Text(1, static_cast<char>(static_cast<unsigned char>(code)));
}

Bytes TextToBytes(std::string_view text) {
    return Bytes(text);
}

Text BytesToText(std::string_view bytes) {
    // Everything from the first NUL on is dropped, so "ab\0c" gives "ab".
    const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
    if (nul == nullptr)
        return Text(bytes);
    return Text(bytes.data(), static_cast<const char*>(nul) - bytes.data());
}

} // namespace lanzhou
