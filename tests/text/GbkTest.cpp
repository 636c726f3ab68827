#include "Gbk.h"

#include <gtest/gtest.h>

#include <random>

namespace lanzhou {
namespace {

TEST(GbkTest, KnownCharacters) {
    EXPECT_EQ(gbk("相关搜索："), "\xCF\xE0\xB9\xD8\xCB\xD1\xCB\xF7\xA3\xBA");
    EXPECT_EQ(gbk("abc\r\n"), "abc\r\n");
    EXPECT_EQ(gbkToUtf8("\xB0\xA1"), "啊");
    EXPECT_EQ(GbkToUtf16("\xB0\xA1"
                         "a"),
              u"啊a");
    EXPECT_EQ(Utf16ToGbk(u"啊a"), "\xB0\xA1"
                                  "a");
}

TEST(GbkTest, CharactersOutsideGbkUseFourByteForms) {
    // U+1F600 (an emoji) and U+4DB5 (a rare CJK character) are not in GBK.
    EXPECT_EQ(Utf32ToGbk(U"\U0001F600"), "\x94\x39\xFC\x36");
    const Text rare = Utf32ToGbk(U"\u4DB5");
    ASSERT_EQ(rare.size(), 4u);
    EXPECT_EQ(GbkToUtf32(rare), U"\u4DB5");
    EXPECT_EQ(Utf16ToGbk(u"x\U0001F600y"), "x\x94\x39\xFC\x36y");
    EXPECT_EQ(GbkToUtf16("x\x94\x39\xFC\x36y"), u"x\U0001F600y");
}

TEST(GbkTest, InvalidBytesSurviveTheRoundTrip) {
    const Text cases[] = {"\x80",
                          "\xFF",
                          "\x81",
                          "a\xB0",
                          "\x81\x20",
                          "\x81\x7F",
                          "\x81\x30\x81",
                          "\xFE\xFE\xFE",
                          "\x84\x31\xA4\x39",
                          "\xE3\x32\x9A\x36"};
    for (const Text& bytes : cases) {
        const std::u16string unicode = GbkToUtf16(bytes);
        EXPECT_EQ(Utf16ToGbk(unicode), bytes) << testing::PrintToString(bytes);
        for (char32_t c : GbkToUtf32(bytes))
            EXPECT_NE(c, U'?');
    }
    // A byte that is not GBK becomes a reserved character, never a replacement mark.
    EXPECT_EQ(GbkToUtf32("\x80"), std::u32string(1, kRawByteBase + 0x80));
}

// The editors stand in for a lone CR and LF, U+2028, U+2029, U+FDD0 and U+FDD1 with code points
// of a reserved block; bytes in a file that are the four-byte forms of those code points must not
// turn into them, or a save would write a line break there.
TEST(GbkTest, TheStandInBlockIsReservedLikeTheRawBytes) {
    const struct {
        Text bytes;
        char32_t code;
    } forms[] = {{"\xE3\x31\xCD\x31", 0x10FD0D}, {"\xE3\x31\xCC\x38", 0x10FD0A},
                 {"\xE3\x31\xCF\x38", 0x10FD28}, {"\xE3\x31\xCF\x39", 0x10FD29},
                 {"\xE3\x31\xE0\x36", 0x10FDD0}, {"\xE3\x31\xE0\x37", 0x10FDD1}};
    for (const auto& form : forms) {
        const std::u32string decoded = GbkToUtf32(form.bytes);
        EXPECT_EQ(decoded, (std::u32string{kRawByteBase + 0xE3, U'1',
                                           kRawByteBase + static_cast<unsigned char>(form.bytes[2]),
                                           static_cast<char32_t>(form.bytes[3])}))
            << testing::PrintToString(form.bytes);
        EXPECT_TRUE(IsReservedCodePoint(form.code));
        // The code point itself, from a window, keeps the bytes it was given.
        EXPECT_EQ(Utf32ToGbk(std::u32string(1, form.code)), form.bytes);
        EXPECT_EQ(Utf16ToGbk(GbkToUtf16(form.bytes)), form.bytes);
    }
    // Its neighbours on both sides are ordinary characters.
    for (const char32_t code : {char32_t(0x10FCFF), char32_t(0x10FE00)}) {
        EXPECT_FALSE(IsReservedCodePoint(code));
        EXPECT_EQ(GbkToUtf32(Utf32ToGbk(std::u32string(1, code))), std::u32string(1, code));
    }
    // U+FDD0 and U+FDD1 themselves are ordinary characters.
    EXPECT_EQ(GbkToUtf32("\x84\x30\xFA\x32\x84\x30\xFA\x33"), U"\uFDD0\uFDD1");
}

TEST(GbkPropertyTest, RandomBytesRoundTrip) {
    std::mt19937 rng(3);
    for (int round = 0; round < 3000; ++round) {
        Text bytes(rng() % 24, '\0');
        for (auto& b : bytes) {
            // Mostly high bytes and digits, so two- and four-byte forms and broken ones are common.
            const unsigned pick = rng() % 4;
            b = static_cast<char>(pick == 0   ? 0x30 + rng() % 10
                                  : pick == 1 ? 1 + rng() % 0x7F
                                              : 0x80 + rng() % 0x80);
        }
        ASSERT_EQ(Utf16ToGbk(GbkToUtf16(bytes)), bytes) << testing::PrintToString(bytes);
        ASSERT_EQ(Utf32ToGbk(GbkToUtf32(bytes)), bytes) << testing::PrintToString(bytes);
    }
}

TEST(GbkPropertyTest, RandomUnicodeRoundTrip) {
    std::mt19937 rng(4);
    auto randomScalar = [&]() -> char32_t {
        for (;;) {
            char32_t c;
            switch (rng() % 4) {
            case 0:
                c = 1 + rng() % 0x7F;
                break;
            case 1:
                c = 0x4E00 + rng() % 0x5200; // common CJK
                break;
            case 2:
                c = 0x80 + rng() % 0xFF80; // anywhere in the BMP
                break;
            default:
                c = 0x10000 + rng() % 0x100000; // supplementary planes
                break;
            }
            const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
            const bool reserved = IsReservedCodePoint(c);
            const bool privateUse = c >= 0xE000 && c <= 0xF8FF;
            if (!surrogate && !reserved && !privateUse)
                return c;
        }
    };
    for (int round = 0; round < 3000; ++round) {
        std::u32string text(rng() % 16, U'\0');
        for (auto& c : text)
            c = randomScalar();
        const Text bytes = Utf32ToGbk(text);
        ASSERT_EQ(GbkToUtf32(bytes), text) << round;
        // The two-byte walk stays aligned: it ends exactly at the end of the bytes.
        size_t i = 0;
        while (i < bytes.size())
            i += isLeadByte(bytes[i]) ? 2 : 1;
        ASSERT_EQ(i, bytes.size()) << round;
    }
}

// The 24 private-use characters that GB18030-2000 used for characters later given real code
// points have no form in the platform's GB18030; every other BMP character round-trips.
TEST(GbkPropertyTest, EveryBmpCharacterButOldPrivateUseRoundTrips) {
    std::vector<char32_t> failures;
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::u32string one(1, c);
        if (GbkToUtf32(Utf32ToGbk(one)) != one)
            failures.push_back(c);
    }
    EXPECT_LE(failures.size(), 24u);
    for (char32_t c : failures)
        EXPECT_TRUE(c >= 0xE000 && c <= 0xF8FF) << "U+" << std::hex << unsigned(c);
}

} // namespace
} // namespace lanzhou
