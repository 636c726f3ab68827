#include "Gbk.h"

#include "Utf8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>

namespace lanzhou {

namespace {

constexpr char32_t kNone = 0xFFFFFFFF;

// One iconv call per character is slow, so the two-byte plane and the BMP are converted once
// through iconv into tables; only four-byte forms go through iconv each time.
class Gb18030Tables {
public:
    Gb18030Tables();

    // Code point of the two-byte sequence lead/trail, or kNone when it is not one that encodes
    // back to the same two bytes.
    char32_t decodePair(unsigned char lead, unsigned char trail) const {
        return m_pairs[(lead - 0x80) * 256 + trail];
    }
    // GB18030 bytes of a BMP code point (1, 2 or 4 bytes); empty when iconv has no mapping.
    std::string_view encodeBmp(char32_t c) const {
        const auto& e = m_bmp[c];
        return std::string_view(e.bytes.data(), e.size);
    }
    char32_t decodeFour(std::string_view bytes) const;
    std::string encodeFour(char32_t c) const;
    // The platform's GB18030 form of a reserved code point, which decodes as raw bytes.
    std::string encodeReserved(char32_t c) const;
    // GB18030 bytes of any code point; empty when it has none.
    std::string encode(char32_t c) const {
        return c < 0x10000 ? std::string(encodeBmp(c)) : encodeFour(c);
    }

private:
    struct Encoded {
        std::array<char, 4> bytes{};
        unsigned char size = 0;
    };
    std::array<char32_t, 128 * 256> m_pairs{};
    std::array<Encoded, 0x10000> m_bmp{};
};

// One iconv descriptor, reset before every use; not shared between threads.
class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid())
            iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // The whole input converted, or the empty string when any of it cannot be.
    std::string operator()(std::string_view in) {
        if (!valid())
            return {};
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::string out(in.size() * 4 + 8, '\0');
        char* inPtr = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        char* outPtr = out.data();
        size_t outLeft = out.size();
        const size_t rc = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (rc == static_cast<size_t>(-1) || inLeft != 0)
            return {};
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t m_cd;
};

std::string convert(const char* to, const char* from, std::string_view in) {
    Iconv cd(to, from);
    return cd(in);
}

char32_t fromUtf32Bytes(const std::string& s) {
    if (s.size() != 4)
        return kNone;
    char32_t c;
    std::memcpy(&c, s.data(), 4);
    return c;
}

std::string toUtf32Bytes(char32_t c) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &c, 4);
    return s;
}

Gb18030Tables::Gb18030Tables() {
    Iconv decode("UTF-32LE", "GB18030");
    Iconv encode("GB18030", "UTF-32LE");
    m_pairs.fill(kNone);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            const char32_t c = fromUtf32Bytes(decode(std::string_view(pair, 2)));
            if (c != kNone && !IsReservedCodePoint(c))
                m_pairs[(lead - 0x80) * 256 + trail] = c;
        }
    }
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c < 0x80) {
            m_bmp[c].bytes[0] = static_cast<char>(c);
            m_bmp[c].size = 1;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::string bytes = encode(toUtf32Bytes(c));
        if (bytes.empty() || bytes.size() > 4)
            continue;
        // Keep only mappings that decode back to the same character, so both round trips hold.
        if (bytes.size() == 2 && decodePair(static_cast<unsigned char>(bytes[0]),
                                            static_cast<unsigned char>(bytes[1])) != c)
            continue;
        if (bytes.size() == 4 && decodeFour(bytes) != c)
            continue;
        if (bytes.size() == 1 || bytes.size() == 3)
            continue;
        std::memcpy(m_bmp[c].bytes.data(), bytes.data(), bytes.size());
        m_bmp[c].size = static_cast<unsigned char>(bytes.size());
    }
    // A pair whose character encodes to other bytes must stay raw bytes to round-trip; decide
    // that here once instead of for every character decoded.
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            char32_t& c = m_pairs[(lead - 0x80) * 256 + trail];
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            if (c != kNone && this->encode(c) != std::string_view(pair, 2))
                c = kNone;
        }
    }
}

char32_t Gb18030Tables::decodeFour(std::string_view bytes) const {
    const char32_t c = fromUtf32Bytes(convert("UTF-32LE", "GB18030", bytes));
    if (c == kNone || IsReservedCodePoint(c))
        return kNone;
    return c;
}

std::string Gb18030Tables::encodeReserved(char32_t c) const {
    const std::string bytes = convert("GB18030", "UTF-32LE", toUtf32Bytes(c));
    return bytes.size() == 4 ? bytes : std::string();
}

std::string Gb18030Tables::encodeFour(char32_t c) const {
    const std::string bytes = convert("GB18030", "UTF-32LE", toUtf32Bytes(c));
    if (bytes.size() != 4 || decodeFour(bytes) != c)
        return {};
    return bytes;
}

const Gb18030Tables& tables() {
    static const Gb18030Tables instance;
    return instance;
}

bool isDigitByte(unsigned char b) {
    return b >= 0x30 && b <= 0x39;
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// Calls `emit(c)` for each character of `text` in order.
template <typename Emit> void decodeGbk(std::string_view text, Emit&& emit) {
    const auto& t = tables();
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            emit(lead);
            ++i;
            continue;
        }
        if (i + 1 < text.size()) {
            const auto trail = static_cast<unsigned char>(text[i + 1]);
            if (isDigitByte(trail) && i + 3 < text.size()) {
                const char32_t c = t.decodeFour(text.substr(i, 4));
                if (c != kNone && t.encode(c) == text.substr(i, 4)) {
                    emit(c);
                    i += 4;
                    continue;
                }
            } else if (lead >= 0x81) {
                const char32_t c = t.decodePair(lead, trail);
                if (c != kNone) {
                    emit(c);
                    i += 2;
                    continue;
                }
            }
        }
        emit(kRawByteBase + lead);
        ++i;
    }
}

} // namespace

bool IsReservedCodePoint(char32_t c) {
    return (c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF) ||
           (c >= kStandInFirst && c <= kStandInLast);
}

std::u32string GbkToUtf32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    decodeGbk(text, [&out](char32_t c) { out.push_back(c); });
    return out;
}

Text Utf32ToGbk(std::u32string_view text) {
    const auto& t = tables();
    Text out;
    out.reserve(text.size() * 2);
    for (const char32_t c : text) {
        if (c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF) {
            out.push_back(static_cast<char>(c - kRawByteBase));
            continue;
        }
        std::string_view bytes;
        std::string four;
        if (c < 0x10000) {
            bytes = t.encodeBmp(c);
        } else if (c >= kStandInFirst && c <= kStandInLast) {
            // Kept as the bytes given; they read back as raw bytes, never as a stand-in.
            four = t.encodeReserved(c);
            bytes = four;
        } else if (c <= 0x10FFFF) {
            four = t.encodeFour(c);
            bytes = four;
        }
        // Nothing GB18030 cannot hold reaches here from valid Unicode; keep the text whole anyway.
        if (bytes.empty())
            bytes = t.encodeBmp(0xFFFD);
        out += bytes;
    }
    return out;
}

std::u16string GbkToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    decodeGbk(text, [&out](char32_t c) { appendUtf16(out, c); });
    return out;
}

Text Utf16ToGbk(std::u16string_view text) {
    std::u32string wide;
    wide.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            wide.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            wide.push_back(0xFFFD);
        } else {
            wide.push_back(u);
        }
    }
    return Utf32ToGbk(wide);
}

Text gbk(std::string_view utf8) {
    const std::string wide = convert("UTF-32LE", "UTF-8", utf8);
    std::u32string chars(wide.size() / 4, U'\0');
    std::memcpy(chars.data(), wide.data(), chars.size() * 4);
    return Utf32ToGbk(chars);
}

std::string gbkToUtf8(std::string_view text) {
    // Called once per keyword by the exports, so no converter is opened for it.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
        return std::string(text);
    std::string out;
    out.reserve(text.size() * 3 / 2 + 4);
    for (const char32_t c : GbkToUtf32(text))
        AppendUtf8(out, c);
    return out;
}

} // namespace lanzhou
