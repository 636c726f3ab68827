#include "Encoding.h"

#include "Gbk.h"
#include "Utf8.h"

#include <gtest/gtest.h>

namespace lanzhou::cli {
namespace {

TEST(EncodingTest, TellsWellFormedUtf8) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xE4\xB8\xAD\xE6\x96\x87", true}, // 中文
        {"\xF0\x9F\x98\x80", true},         // an emoji, four bytes
        {"\xD6\xD0\xCE\xC4", false},        // 中文 in GBK
        {"\xC0\x80", false},                // overlong NUL
        {"\xE0\x80\xAF", false},            // overlong slash
        {"\xED\xA0\x80", false},            // a surrogate
        {"\xF4\x90\x80\x80", false},        // past U+10FFFF
        {"\xE4\xB8", false},                // cut short
        {"a\x80", false},                   // a lone continuation byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(EncodingTest, ConvertsBothWaysWithoutLosingBytes) {
    EXPECT_EQ(utf8ToGbk("\xE4\xB8\xAD\xE6\x96\x87"), std::optional<Text>("\xD6\xD0\xCE\xC4"));
    EXPECT_EQ(utf8ToGbk("\xD6\xD0"), std::nullopt);
    EXPECT_EQ(gbkToUtf8("\xD6\xD0\xCE\xC4"), "\xE4\xB8\xAD\xE6\x96\x87");
    // Bytes that are not GBK survive a trip through UTF-8.
    const Text broken = "a\x81"
                        "b\xFF\xD6";
    const std::string utf8 = gbkToUtf8(broken);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(utf8ToGbk(utf8), std::optional<Text>(broken));
    // GB18030 four-byte forms for characters GBK lacks.
    EXPECT_EQ(utf8ToGbk(gbkToUtf8(*utf8ToGbk("\xF0\x9F\x98\x80"))), utf8ToGbk("\xF0\x9F\x98\x80"));
}

TEST(EncodingTest, ReadsFileLinesInEitherEncoding) {
    const struct {
        std::string bytes;
        Text text;
        bool utf8;
    } cases[] = {
        {"\xE4\xB8\xAD\n\xE6\x96\x87\n", "\xD6\xD0\r\n\xCE\xC4\r\n", true},
        {"\xEF\xBB\xBF\xE4\xB8\xAD\r\n", "\xD6\xD0\r\n", true},
        {"\xD6\xD0\r\n\xCE\xC4", "\xD6\xD0\r\n\xCE\xC4", false},
        {"\xD6\xD0\n\n\xCE\xC4\n", "\xD6\xD0\r\n\r\n\xCE\xC4\r\n", false},
        // A CR LF file is taken as the window takes it: a lone LF stays inside its line.
        {"a\nb\r\nc", "a\nb\r\nc", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        bool utf8 = !c.utf8;
        EXPECT_EQ(linesFromFileBytes(c.bytes, &utf8), c.text) << testing::PrintToString(c.bytes);
        EXPECT_EQ(utf8, c.utf8) << testing::PrintToString(c.bytes);
    }
}

TEST(EncodingTest, TakesArgumentsOfAnAsciiLocaleAsUtf8) {
    // Tests run in the C locale, whose arguments are usually UTF-8 all the same.
    EXPECT_EQ(argumentToGbk("\xE4\xB8\xAD"), std::optional<Text>("\xD6\xD0"));
    EXPECT_EQ(argumentToGbk("abc"), std::optional<Text>("abc"));
    EXPECT_EQ(argumentToGbk("\xD6\xD0"), std::nullopt);
}

} // namespace
} // namespace lanzhou::cli
