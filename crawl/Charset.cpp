/*
 * Turns a body of bytes into UTF-8 text, choosing the decoder first from a byte order mark and
 * then from the charset parameter of a content type. CharsetParameter pulls out the raw label, and
 * CharsetOfLabel looks the trimmed, lowercased label up in kLabels, giving a Charset and, for
 * charsets handed to iconv, the name to open it with. DecodeToUtf8 then dispatches either to a
 * decoder written here (UTF-8, windows-1252, GBK/GB18030, UTF-16, x-user-defined, replacement) or
 * to iconv. The decoders write through AppendUtf8 and put U+FFFD where input cannot be mapped.
 * With no known label, valid UTF-8 is kept as it is and anything else is read as GB18030.
 */
#include "Charset.h"

#include "Gbk.h"
#include "Utf8.h"

#include <array>
#include <cerrno>
#include <iconv.h>

namespace lanzhou {

namespace {

// U+FFFD, the Unicode replacement character, written wherever input cannot be mapped.
constexpr char32_t kReplacement = 0xFFFD;

// One row of the label table; labels are stored lowercase and without spaces, because lookups
// compare them with a key that has been trimmed and lowercased.
struct Label {
    std::string_view label;
    Charset charset;
    // Set only for Charset::Other rows that are decoded through iconv_open; null for the charsets
    // decoded in this file, and also for x-user-defined, whose empty name routes it to
    // decodeUserDefined.
    const char* iconvName;
};

// Every label of the WHATWG Encoding Standard with the encoding it names.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", Charset::Utf8, nullptr},
    {"unicode11utf8", Charset::Utf8, nullptr},
    {"unicode20utf8", Charset::Utf8, nullptr},
    {"utf-8", Charset::Utf8, nullptr},
    {"utf8", Charset::Utf8, nullptr},
    {"x-unicode20utf8", Charset::Utf8, nullptr},
    {"866", Charset::Other, "IBM866"},
    {"cp866", Charset::Other, "IBM866"},
    {"csibm866", Charset::Other, "IBM866"},
    {"ibm866", Charset::Other, "IBM866"},
    {"csisolatin2", Charset::Other, "ISO-8859-2"},
    {"iso-8859-2", Charset::Other, "ISO-8859-2"},
    {"iso-ir-101", Charset::Other, "ISO-8859-2"},
    {"iso8859-2", Charset::Other, "ISO-8859-2"},
    {"iso88592", Charset::Other, "ISO-8859-2"},
    {"iso_8859-2", Charset::Other, "ISO-8859-2"},
    {"iso_8859-2:1987", Charset::Other, "ISO-8859-2"},
    {"l2", Charset::Other, "ISO-8859-2"},
    {"latin2", Charset::Other, "ISO-8859-2"},
    {"csisolatin3", Charset::Other, "ISO-8859-3"},
    {"iso-8859-3", Charset::Other, "ISO-8859-3"},
    {"iso-ir-109", Charset::Other, "ISO-8859-3"},
    {"iso8859-3", Charset::Other, "ISO-8859-3"},
    {"iso88593", Charset::Other, "ISO-8859-3"},
    {"iso_8859-3", Charset::Other, "ISO-8859-3"},
    {"iso_8859-3:1988", Charset::Other, "ISO-8859-3"},
    {"l3", Charset::Other, "ISO-8859-3"},
    {"latin3", Charset::Other, "ISO-8859-3"},
    {"csisolatin4", Charset::Other, "ISO-8859-4"},
    {"iso-8859-4", Charset::Other, "ISO-8859-4"},
    {"iso-ir-110", Charset::Other, "ISO-8859-4"},
    {"iso8859-4", Charset::Other, "ISO-8859-4"},
    {"iso88594", Charset::Other, "ISO-8859-4"},
    {"iso_8859-4", Charset::Other, "ISO-8859-4"},
    {"iso_8859-4:1988", Charset::Other, "ISO-8859-4"},
    {"l4", Charset::Other, "ISO-8859-4"},
    {"latin4", Charset::Other, "ISO-8859-4"},
    {"csisolatincyrillic", Charset::Other, "ISO-8859-5"},
    {"cyrillic", Charset::Other, "ISO-8859-5"},
    {"iso-8859-5", Charset::Other, "ISO-8859-5"},
    {"iso-ir-144", Charset::Other, "ISO-8859-5"},
    {"iso8859-5", Charset::Other, "ISO-8859-5"},
    {"iso88595", Charset::Other, "ISO-8859-5"},
    {"iso_8859-5", Charset::Other, "ISO-8859-5"},
    {"iso_8859-5:1988", Charset::Other, "ISO-8859-5"},
    {"arabic", Charset::Other, "ISO-8859-6"},
    {"asmo-708", Charset::Other, "ISO-8859-6"},
    {"csiso88596e", Charset::Other, "ISO-8859-6"},
    {"csiso88596i", Charset::Other, "ISO-8859-6"},
    {"csisolatinarabic", Charset::Other, "ISO-8859-6"},
    {"ecma-114", Charset::Other, "ISO-8859-6"},
    {"iso-8859-6", Charset::Other, "ISO-8859-6"},
    {"iso-8859-6-e", Charset::Other, "ISO-8859-6"},
    {"iso-8859-6-i", Charset::Other, "ISO-8859-6"},
    {"iso-ir-127", Charset::Other, "ISO-8859-6"},
    {"iso8859-6", Charset::Other, "ISO-8859-6"},
    {"iso88596", Charset::Other, "ISO-8859-6"},
    {"iso_8859-6", Charset::Other, "ISO-8859-6"},
    {"iso_8859-6:1987", Charset::Other, "ISO-8859-6"},
    {"csisolatingreek", Charset::Other, "ISO-8859-7"},
    {"ecma-118", Charset::Other, "ISO-8859-7"},
    {"elot_928", Charset::Other, "ISO-8859-7"},
    {"greek", Charset::Other, "ISO-8859-7"},
    {"greek8", Charset::Other, "ISO-8859-7"},
    {"iso-8859-7", Charset::Other, "ISO-8859-7"},
    {"iso-ir-126", Charset::Other, "ISO-8859-7"},
    {"iso8859-7", Charset::Other, "ISO-8859-7"},
    {"iso88597", Charset::Other, "ISO-8859-7"},
    {"iso_8859-7", Charset::Other, "ISO-8859-7"},
    {"iso_8859-7:1987", Charset::Other, "ISO-8859-7"},
    {"sun_eu_greek", Charset::Other, "ISO-8859-7"},
    {"csiso88598e", Charset::Other, "ISO-8859-8"},
    {"csisolatinhebrew", Charset::Other, "ISO-8859-8"},
    {"hebrew", Charset::Other, "ISO-8859-8"},
    {"iso-8859-8", Charset::Other, "ISO-8859-8"},
    {"iso-8859-8-e", Charset::Other, "ISO-8859-8"},
    {"iso-ir-138", Charset::Other, "ISO-8859-8"},
    {"iso8859-8", Charset::Other, "ISO-8859-8"},
    {"iso88598", Charset::Other, "ISO-8859-8"},
    {"iso_8859-8", Charset::Other, "ISO-8859-8"},
    {"iso_8859-8:1988", Charset::Other, "ISO-8859-8"},
    {"visual", Charset::Other, "ISO-8859-8"},
    {"csiso88598i", Charset::Other, "ISO-8859-8"},
    {"iso-8859-8-i", Charset::Other, "ISO-8859-8"},
    {"logical", Charset::Other, "ISO-8859-8"},
    {"csisolatin6", Charset::Other, "ISO-8859-10"},
    {"iso-8859-10", Charset::Other, "ISO-8859-10"},
    {"iso-ir-157", Charset::Other, "ISO-8859-10"},
    {"iso8859-10", Charset::Other, "ISO-8859-10"},
    {"iso885910", Charset::Other, "ISO-8859-10"},
    {"l6", Charset::Other, "ISO-8859-10"},
    {"latin6", Charset::Other, "ISO-8859-10"},
    {"iso-8859-13", Charset::Other, "ISO-8859-13"},
    {"iso8859-13", Charset::Other, "ISO-8859-13"},
    {"iso885913", Charset::Other, "ISO-8859-13"},
    {"iso-8859-14", Charset::Other, "ISO-8859-14"},
    {"iso8859-14", Charset::Other, "ISO-8859-14"},
    {"iso885914", Charset::Other, "ISO-8859-14"},
    {"csisolatin9", Charset::Other, "ISO-8859-15"},
    {"iso-8859-15", Charset::Other, "ISO-8859-15"},
    {"iso8859-15", Charset::Other, "ISO-8859-15"},
    {"iso885915", Charset::Other, "ISO-8859-15"},
    {"iso_8859-15", Charset::Other, "ISO-8859-15"},
    {"l9", Charset::Other, "ISO-8859-15"},
    {"iso-8859-16", Charset::Other, "ISO-8859-16"},
    {"cskoi8r", Charset::Other, "KOI8-R"},
    {"koi", Charset::Other, "KOI8-R"},
    {"koi8", Charset::Other, "KOI8-R"},
    {"koi8-r", Charset::Other, "KOI8-R"},
    {"koi8_r", Charset::Other, "KOI8-R"},
    {"koi8-ru", Charset::Other, "KOI8-U"},
    {"koi8-u", Charset::Other, "KOI8-U"},
    {"csmacintosh", Charset::Other, "MACINTOSH"},
    {"mac", Charset::Other, "MACINTOSH"},
    {"macintosh", Charset::Other, "MACINTOSH"},
    {"x-mac-roman", Charset::Other, "MACINTOSH"},
    {"dos-874", Charset::Other, "WINDOWS-874"},
    {"iso-8859-11", Charset::Other, "WINDOWS-874"},
    {"iso8859-11", Charset::Other, "WINDOWS-874"},
    {"iso885911", Charset::Other, "WINDOWS-874"},
    {"tis-620", Charset::Other, "WINDOWS-874"},
    {"windows-874", Charset::Other, "WINDOWS-874"},
    {"cp1250", Charset::Other, "CP1250"},
    {"windows-1250", Charset::Other, "CP1250"},
    {"x-cp1250", Charset::Other, "CP1250"},
    {"cp1251", Charset::Other, "CP1251"},
    {"windows-1251", Charset::Other, "CP1251"},
    {"x-cp1251", Charset::Other, "CP1251"},
    {"ansi_x3.4-1968", Charset::Windows1252, nullptr},
    {"ascii", Charset::Windows1252, nullptr},
    {"cp1252", Charset::Windows1252, nullptr},
    {"cp819", Charset::Windows1252, nullptr},
    {"csisolatin1", Charset::Windows1252, nullptr},
    {"ibm819", Charset::Windows1252, nullptr},
    {"iso-8859-1", Charset::Windows1252, nullptr},
    {"iso-ir-100", Charset::Windows1252, nullptr},
    {"iso8859-1", Charset::Windows1252, nullptr},
    {"iso88591", Charset::Windows1252, nullptr},
    {"iso_8859-1", Charset::Windows1252, nullptr},
    {"iso_8859-1:1987", Charset::Windows1252, nullptr},
    {"l1", Charset::Windows1252, nullptr},
    {"latin1", Charset::Windows1252, nullptr},
    {"us-ascii", Charset::Windows1252, nullptr},
    {"windows-1252", Charset::Windows1252, nullptr},
    {"x-cp1252", Charset::Windows1252, nullptr},
    {"cp1253", Charset::Other, "CP1253"},
    {"windows-1253", Charset::Other, "CP1253"},
    {"x-cp1253", Charset::Other, "CP1253"},
    {"cp1254", Charset::Other, "CP1254"},
    {"csisolatin5", Charset::Other, "CP1254"},
    {"iso-8859-9", Charset::Other, "CP1254"},
    {"iso-ir-148", Charset::Other, "CP1254"},
    {"iso8859-9", Charset::Other, "CP1254"},
    {"iso88599", Charset::Other, "CP1254"},
    {"iso_8859-9", Charset::Other, "CP1254"},
    {"iso_8859-9:1989", Charset::Other, "CP1254"},
    {"l5", Charset::Other, "CP1254"},
    {"latin5", Charset::Other, "CP1254"},
    {"windows-1254", Charset::Other, "CP1254"},
    {"x-cp1254", Charset::Other, "CP1254"},
    {"cp1255", Charset::Other, "CP1255"},
    {"windows-1255", Charset::Other, "CP1255"},
    {"x-cp1255", Charset::Other, "CP1255"},
    {"cp1256", Charset::Other, "CP1256"},
    {"windows-1256", Charset::Other, "CP1256"},
    {"x-cp1256", Charset::Other, "CP1256"},
    {"cp1257", Charset::Other, "CP1257"},
    {"windows-1257", Charset::Other, "CP1257"},
    {"x-cp1257", Charset::Other, "CP1257"},
    {"cp1258", Charset::Other, "CP1258"},
    {"windows-1258", Charset::Other, "CP1258"},
    {"x-cp1258", Charset::Other, "CP1258"},
    {"x-mac-cyrillic", Charset::Other, "MAC-CYRILLIC"},
    {"x-mac-ukrainian", Charset::Other, "MAC-CYRILLIC"},
    {"chinese", Charset::Gbk, nullptr},
    {"csgb2312", Charset::Gbk, nullptr},
    {"csiso58gb231280", Charset::Gbk, nullptr},
    {"gb2312", Charset::Gbk, nullptr},
    {"gb_2312", Charset::Gbk, nullptr},
    {"gb_2312-80", Charset::Gbk, nullptr},
    {"gbk", Charset::Gbk, nullptr},
    {"iso-ir-58", Charset::Gbk, nullptr},
    {"x-gbk", Charset::Gbk, nullptr},
    {"gb18030", Charset::Gb18030, nullptr},
    {"big5", Charset::Other, "BIG5-HKSCS"},
    {"big5-hkscs", Charset::Other, "BIG5-HKSCS"},
    {"cn-big5", Charset::Other, "BIG5-HKSCS"},
    {"csbig5", Charset::Other, "BIG5-HKSCS"},
    {"x-x-big5", Charset::Other, "BIG5-HKSCS"},
    {"cseucpkdfmtjapanese", Charset::Other, "EUC-JP"},
    {"euc-jp", Charset::Other, "EUC-JP"},
    {"x-euc-jp", Charset::Other, "EUC-JP"},
    {"csiso2022jp", Charset::Other, "ISO-2022-JP"},
    {"iso-2022-jp", Charset::Other, "ISO-2022-JP"},
    {"csshiftjis", Charset::Other, "WINDOWS-31J"},
    {"ms932", Charset::Other, "WINDOWS-31J"},
    {"ms_kanji", Charset::Other, "WINDOWS-31J"},
    {"shift-jis", Charset::Other, "WINDOWS-31J"},
    {"shift_jis", Charset::Other, "WINDOWS-31J"},
    {"sjis", Charset::Other, "WINDOWS-31J"},
    {"windows-31j", Charset::Other, "WINDOWS-31J"},
    {"x-sjis", Charset::Other, "WINDOWS-31J"},
    {"cseuckr", Charset::Other, "CP949"},
    {"csksc56011987", Charset::Other, "CP949"},
    {"euc-kr", Charset::Other, "CP949"},
    {"iso-ir-149", Charset::Other, "CP949"},
    {"korean", Charset::Other, "CP949"},
    {"ks_c_5601-1987", Charset::Other, "CP949"},
    {"ks_c_5601-1989", Charset::Other, "CP949"},
    {"ksc5601", Charset::Other, "CP949"},
    {"ksc_5601", Charset::Other, "CP949"},
    {"windows-949", Charset::Other, "CP949"},
    {"csiso2022kr", Charset::Replacement, nullptr},
    {"hz-gb-2312", Charset::Replacement, nullptr},
    {"iso-2022-cn", Charset::Replacement, nullptr},
    {"iso-2022-cn-ext", Charset::Replacement, nullptr},
    {"iso-2022-kr", Charset::Replacement, nullptr},
    {"replacement", Charset::Replacement, nullptr},
    {"unicodefffe", Charset::Utf16Be, nullptr},
    {"utf-16be", Charset::Utf16Be, nullptr},
    {"csunicode", Charset::Utf16Le, nullptr},
    {"iso-10646-ucs-2", Charset::Utf16Le, nullptr},
    {"ucs-2", Charset::Utf16Le, nullptr},
    {"unicode", Charset::Utf16Le, nullptr},
    {"unicodefeff", Charset::Utf16Le, nullptr},
    {"utf-16", Charset::Utf16Le, nullptr},
    {"utf-16le", Charset::Utf16Le, nullptr},
    {"x-user-defined", Charset::Other, nullptr},
};

// The bytes 0x80 to 0x9F of windows-1252; the rest of the upper half is Latin-1.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The five ASCII whitespace bytes used for trimming: space, tab, LF, CR and form feed. Vertical
// tab is not among them.
bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Trims from both ends without copying, so the result is a view into the caller's text. An
// all-space input gives an empty view.
std::string_view trimmedAscii(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only A to Z change, so bytes of 0x80 and above pass through untouched; a non-ASCII label
// therefore cannot match any table entry.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Re-encodes the code points that Utf8ToUtf32 yields, so the text appended to out is built only by
// AppendUtf8 and never copied straight from the input bytes.
void appendUtf8Lenient(std::string& out, std::string_view bytes) {
    for (const char32_t c : Utf8ToUtf32(bytes))
        AppendUtf8(out, c);
}

// Maps each byte to one code point, so no input is ever rejected. The reserve of twice the size
// covers the upper half, where each byte becomes two or three UTF-8 bytes.
std::string decodeWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        // Bytes 0x80 to 0x9F index the table at b - 0x80; every other byte is its own code point,
        // so 0xE9 becomes U+00E9, which is the two UTF-8 bytes C3 A9.
        AppendUtf8(out, b >= 0x80 && b <= 0x9F ? char32_t(kWindows1252High[b - 0x80]) : b);
    }
    return out;
}

// Serves both GBK and GB18030 labels. It decodes with GbkToUtf32 and then rewrites that function's
// raw-byte values, kRawByteBase plus a byte from 0x80 to 0xFF.
std::string decodeGb18030(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char32_t c : GbkToUtf32(bytes)) {
        // The raw value for byte 0x80 becomes U+20AC and every other raw upper byte becomes
        // U+FFFD, so the output never contains a raw-byte code point.
        if (c == kRawByteBase + 0x80)
            AppendUtf8(out, 0x20AC); // the euro sign of code page 936
        else if (c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF)
            AppendUtf8(out, kReplacement);
        else
            AppendUtf8(out, c);
    }
    return out;
}

// Decodes pairs of bytes in the given byte order; the caller has already stripped any byte order
// mark.
std::string decodeUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    // Builds one 16-bit unit from bytes i and i + 1; for example, big-endian 0x4E 0x2D and
    // little-endian 0x2D 0x4E both give 0x4E2D.
    auto unitAt = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    size_t i = 0;
    // Stops while at least two bytes remain, so a trailing odd byte is left over for the check
    // after the loop.
    for (; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = unitAt(i);
        // A high surrogate is only paired when four bytes remain from i, so that unitAt(i + 2)
        // stays inside the body.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char16_t next = unitAt(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                // The extra i += 2 skips the low unit that has been used up.
                AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (next - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone high surrogate, or a low surrogate seen without a high one before it, becomes
        // U+FFFD; any other unit is taken as its own code point.
        AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : char32_t(unit));
    }
    // An odd total length leaves one byte at the end, and it is written as a single U+FFFD.
    if (i < bytes.size())
        AppendUtf8(out, kReplacement);
    return out;
}

// Bytes below 0x80 stay ASCII; each upper byte b becomes U+F780 + (b - 0x80), so 0x80 gives U+F780
// and 0xFF gives U+F7FF.
std::string decodeUserDefined(std::string_view bytes) {
    std::string out;
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        AppendUtf8(out, b < 0x80 ? char32_t(b) : char32_t(0xF780 + b - 0x80));
    }
    return out;
}

// Through iconv, a malformed byte becoming U+FFFD and decoding going on after it.
std::string decodeIconv(std::string_view bytes, const char* name) {
    // The conversion always targets UTF-8. If iconv cannot open `name`, the whole body decodes to
    // an empty string.
    const iconv_t cd = iconv_open("UTF-8", name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string out;
    // The output is produced in chunks of 4096 bytes; E2BIG only means that the chunk is full, so
    // the loop flushes the chunk and calls iconv again.
    std::array<char, 4096> buffer{};
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        // iconv advances in and inLeft past the input it has converted, even when it then stops
        // with an error.
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Whatever was converted before a stop is kept, whatever the outcome of the call.
        out.append(buffer.data(), buffer.size() - outLeft);
        // A result other than -1 means all input was consumed, so inLeft is 0 and the loop ends.
        if (rc != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: one byte is replaced and skipped.
        AppendUtf8(out, kReplacement);
        // Skipping exactly one byte means a malformed sequence of n bytes gives up to n
        // replacement characters, which keeps the decoding moving forward.
        ++in;
        --inLeft;
        // Resets the conversion state, so no shift state from before the bad byte carries over to
        // the bytes after it.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    // The flushing call with null input writes any closing sequence that a stateful encoding still
    // owes into the buffer.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    iconv_close(cd);
    // iconv's output is trusted only as far as it is valid UTF-8.
    std::string valid;
    appendUtf8Lenient(valid, out);
    return valid;
}

} // namespace

// Scans kLabels in order and returns the first exact match of the normalised key. `name` may be
// null, and it is left untouched when the label is unknown. Example: " GBK " gives Charset::Gbk
// and an empty name, while "Latin2" gives Charset::Other with "ISO-8859-2".
Charset CharsetOfLabel(std::string_view label, std::string* name) {
    const std::string key = lowerAscii(trimmedAscii(label));
    for (const Label& entry : kLabels) {
        if (entry.label != key)
            continue;
        if (name != nullptr)
            *name = entry.iconvName != nullptr ? entry.iconvName : "";
        return entry.charset;
    }
    return Charset::Unknown;
}

// Walks each ";"-separated parameter after the media type and returns the value of the first whose
// name is "charset" in any case, with surrounding spaces and one pair of double quotes removed.
// Example: `text/html; Charset="gbk"` gives "gbk". With no such parameter it returns an empty
// string, which CharsetOfLabel reports as Unknown.
std::string CharsetParameter(std::string_view contentType) {
    size_t semicolon = contentType.find(';');
    while (semicolon != std::string_view::npos) {
        // rest starts just after the current semicolon, and next is an offset within rest, not
        // within contentType.
        std::string_view rest = contentType.substr(semicolon + 1);
        const size_t next = rest.find(';');
        // With next at npos, substr takes the rest of the string, so the last parameter is read
        // too.
        std::string_view parameter = trimmedAscii(rest.substr(0, next));
        const size_t equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            lowerAscii(trimmedAscii(parameter.substr(0, equals))) == "charset") {
            std::string_view value = trimmedAscii(parameter.substr(equals + 1));
            // Only a value that both opens and closes with a quote is unwrapped; a single quote
            // character alone is kept as it is.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        // Turns the offset within rest back into a position in contentType, so the following loop
        // pass starts after that semicolon.
        semicolon = next == std::string_view::npos ? next : semicolon + 1 + next;
    }
    return {};
}

// Never fails: an unknown or missing charset still gives text, and only a failed iconv_open gives
// an empty string.
std::string DecodeToUtf8(std::string_view body, std::string_view contentType) {
    // A byte order mark wins over the label, as in browsers.
    if (body.starts_with("\xEF\xBB\xBF")) {
        std::string out;
        appendUtf8Lenient(out, body.substr(3));
        return out;
    }
    // These checks follow the UTF-8 mark, and FE FF and FF FE cannot both match, so the order
    // among the three marks never changes the result.
    if (body.starts_with("\xFE\xFF"))
        return decodeUtf16(body.substr(2), true);
    if (body.starts_with("\xFF\xFE"))
        return decodeUtf16(body.substr(2), false);

    std::string iconvName;
    // Only a label matching a table entry picks a decoder here; an unrecognised one ends up in the
    // fallback below.
    switch (CharsetOfLabel(CharsetParameter(contentType), &iconvName)) {
    case Charset::Utf8: {
        std::string out;
        appendUtf8Lenient(out, body);
        return out;
    }
    case Charset::Windows1252:
        return decodeWindows1252(body);
    case Charset::Gbk:
    case Charset::Gb18030:
        return decodeGb18030(body);
    case Charset::Utf16Le:
        return decodeUtf16(body, false);
    case Charset::Utf16Be:
        return decodeUtf16(body, true);
    // A body in one of these charsets is not decoded at all: any non-empty body becomes a single
    // U+FFFD, and an empty body stays empty.
    case Charset::Replacement: {
        std::string out;
        if (!body.empty())
            AppendUtf8(out, kReplacement);
        return out;
    }
    case Charset::Other:
        // Among the Other rows, only x-user-defined has no iconv name, so it is the one that
        // reaches decodeUserDefined.
        return iconvName.empty() ? decodeUserDefined(body) : decodeIconv(body, iconvName.c_str());
    case Charset::Unknown:
        break;
    }
    // The fallback: a body that is valid UTF-8 is returned byte for byte, and any other body is
    // read as GB18030 with the rules of decodeGb18030.
    return IsValidUtf8(body) ? std::string(body) : decodeGb18030(body);
}

} // namespace lanzhou
