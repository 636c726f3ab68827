#include "Text.h"
#include "Fields.h"

#include <clocale>
#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace lanzhou {
namespace {

const Text kHan = "\xBA\xBA"; // 汉
const Text kCrLf = "\r\n";

TEST(SplitLinesTest, Table) {
    struct Case {
        Text text;
        LineList lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\r\na", {"", "a"}},
        {"\r\n", {""}},
        {"a\r\n\r\n", {"a", ""}},
        {"\r\n\r\n", {"", ""}},
        {"a\nb\n", {"a\nb\n"}},
        {"a\rb\r", {"a\rb\r"}},
        // A high byte takes the CR as its second byte, so that CR LF separates nothing.
        {"x\x81\r\ny", {"x\x81\r\ny"}},
        {kHan + kCrLf + kHan, {kHan, kHan}},
        // A lone high byte at the very end stays in the last item.
        {"a\r\n\xB0", {"a", "\xB0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitLines(c.text), c.lines) << testing::PrintToString(c.text);
}

TEST(JoinLinesTest, EveryItemEndsInCrLf) {
    EXPECT_EQ(JoinLines({}), "");
    EXPECT_EQ(JoinLines({"a", ""}), "a\r\n\r\n");
    EXPECT_EQ(SplitLines(JoinLines({"a", ""})), (LineList{"a", ""}));
    EXPECT_EQ(JoinLines({"", ""}), "\r\n\r\n");
}

TEST(FindTextTest, Table) {
    struct Case {
        Text text;
        Text needle;
        int32_t position;
    };
    const Case cases[] = {
        {"", "", -1},
        {"", "a", -1},
        {"abc", "", 1},
        {"abc", "c", 3},
        {"abc", "abcd", -1},
        {"abcabc", "ca", 3},
        {"ABC", "abc", -1},
        // "\xBA\xBA" holds "\xBA" at its second byte; only character starts count.
        {"\xB0\xA1\xA1", "\xA1\xA1", -1},
        {"\xB0\xA1\xA1\xA1", "\xA1\xA1", 3},
        {"a" + kHan + "b",
         "\xBA"
         "b",
         -1},
        {"a" + kHan + "b", "b", 4},
        // A high byte that is the last byte is tested, then the search ends.
        {"a\xB0", "\xB0", 2},
        {"\xB0", "\xB0", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindText(c.text, c.needle), c.position)
            << testing::PrintToString(c.text) << " / " << testing::PrintToString(c.needle);
}

TEST(ReplaceTextTest, Table) {
    struct Case {
        Text text, search, replacement;
        int32_t start, maxCount;
        Text result;
    };
    const Case cases[] = {
        {"", "a", "b", 1, 30, ""},
        {"abc", "", "x", 1, 30, "abc"},
        {"abc", "b", "x", 4, 30, "abc"},
        {"abc", "b", "x", 1, 0, "abc"},
        {"abcb", "b", "x", 1, 30, "axcx"},
        {"abcb", "b", "x", -5, 30, "axcx"},
        {"abcb", "b", "x", 3, 30, "abcx"},
        {"bbbb", "b", "x", 1, 2, "xxbb"},
        {"aaaa", "aa", "a", 1, 30, "aa"},
        // Replacements are not scanned again.
        {"ab", "a", "aa", 1, 30, "aab"},
        // The second byte of a two-byte character is never a match start.
        {"\xB0\xA1\xA1", "\xA1", "-", 1, 30, "\xB0\xA1-"},
        // A start inside a two-byte character begins the walk there.
        {"\xB0\xA1\xA1", "\xA1", "-", 2, 30, "\xB0--"},
        // Negative counts never reach zero: every occurrence goes.
        {"bbb", "b", "x", 1, -1, "xxx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceText(c.text, c.search, c.replacement, c.start, c.maxCount), c.result)
            << testing::PrintToString(c.text);
}

TEST(ReplaceTextTest, StopsAfterThirtyReplacements) {
    Text text;
    for (int i = 0; i < 31; ++i)
        text += "m.";
    Text expected;
    for (int i = 0; i < 30; ++i)
        expected += "-.";
    expected += "m.";
    EXPECT_EQ(ReplaceText(text, "m", "-", 1, 30), expected);
}

TEST(NumberTest, TextToInt) {
    struct Case {
        Text text;
        int32_t value;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"+", 0},
        {"   42", 42},
        {"\t\r\n\v\f7", 7},
        {"15abc", 15},
        {"-5", -5},
        {"+8", 8},
        {"1.5", 1},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MIN},
        {"4294967297", 1},
        {"-2147483649", INT32_MAX},
        {"\xA3\xB1\xA3\xB2", 12},         // full-width 1 2
        {"\xA1\xA1\xA3\xAD\xA3\xB3", -3}, // ideographic space, full-width minus 3
        {"\xA3\xB1"
         "5",
         15},
        {kHan + "5", 0},
        {" - 5", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToInt(c.text), c.value) << testing::PrintToString(c.text);
}

// Sets the process's locale for one scope, as Qt does with the user's at start-up.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : m_old(std::setlocale(LC_ALL, nullptr)) {
        m_active = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, m_old.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool active() const { return m_active; }

private:
    std::string m_old;
    bool m_active = false;
};

// Both number conversions give the same under the C locale and one with a decimal comma
// (scripts/install-deps.sh generates de_DE.UTF-8).
const struct {
    const char* name;
    const char* decimalPoint;
} kLocales[] = {{"C", "."}, {"de_DE.UTF-8", ","}};

TEST(NumberTest, TextToReal) {
    struct Case {
        Text text;
        double value;
    };
    const Case cases[] = {
        {"", 0.0},      {"x", 0.0},    {"1.5", 1.5},        {"  -2.25e1", -22.5},
        {"3d2", 300.0}, {"3D-1", 0.3}, {"1e", 1.0},         {".5", 0.5},
        {"5.", 5.0},    {".", 0.0},    {"0.0000001", 1e-7}, {"2 levels", 2.0},
        {"0x10", 0.0},  {"inf", 0.0},  {"nan", 0.0},        {"\xA3\xB2\xA3\xAE\xA3\xB5", 2.5},
        {"0.5", 0.5},   {"1,5", 1.0},  {"+0.25", 0.25},
    };
    for (const auto& locale : kLocales) {
        ScopedLocale scoped(locale.name);
        ASSERT_TRUE(scoped.active()) << locale.name << " is missing: run scripts/install-deps.sh";
        ASSERT_STREQ(std::localeconv()->decimal_point, locale.decimalPoint);
        for (const auto& c : cases)
            EXPECT_DOUBLE_EQ(TextToReal(c.text), c.value)
                << locale.name << " " << testing::PrintToString(c.text);
    }
}

TEST(NumberTest, ToText) {
    EXPECT_EQ(IntToText(0), "0");
    EXPECT_EQ(IntToText(-5), "-5");
    EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");
    const struct {
        double value;
        const char* text;
    } reals[] = {
        {16.0, "16"},
        {3.0, "3"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {1234567890123.0, "1234567890123"},
        {12345678901234.0, "1.234567890123e+13"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-0.5, "-0.5"},
    };
    for (const auto& locale : kLocales) {
        ScopedLocale scoped(locale.name);
        ASSERT_TRUE(scoped.active()) << locale.name << " is missing: run scripts/install-deps.sh";
        for (const auto& real : reals)
            EXPECT_EQ(RealToText(real.value), real.text) << locale.name << " " << real.value;
    }
}

TEST(BytesTest, Conversions) {
    EXPECT_EQ(CharFromCode(34), "\"");
    EXPECT_EQ(CharFromCode(0), "");
    EXPECT_EQ(CharFromCode(0xB0), "\xB0");
    EXPECT_EQ(TextToBytes(""), Bytes());
    EXPECT_EQ(TextToBytes("a\r\n"), Bytes("a\r\n"));
    EXPECT_EQ(BytesToText(Bytes("ab\0cd", 5)), "ab");
    EXPECT_EQ(BytesToText(Bytes("\0", 1)), "");
    EXPECT_EQ(BytesToText(Bytes("abc")), "abc");
}

// Straight readings of the rules, for the property tests below.
int32_t naiveFind(const Text& text, const Text& needle) {
    if (text.empty())
        return -1;
    if (needle.empty())
        return 1;
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); i += isLeadByte(text[i]) ? 2 : 1)
        starts.push_back(i);
    for (size_t s : starts)
        if (s + needle.size() <= text.size() && text.substr(s, needle.size()) == needle)
            return static_cast<int32_t>(s + 1);
    return -1;
}

Text naiveReplace(const Text& text, const Text& search, const Text& replacement, int32_t maxCount) {
    if (text.empty() || search.empty() || maxCount == 0)
        return text;
    Text out;
    size_t i = 0;
    int32_t left = maxCount;
    while (i < text.size()) {
        if (left != 0 && text.compare(i, search.size(), search) == 0 &&
            i + search.size() <= text.size()) {
            out += replacement;
            i += search.size();
            --left;
        } else {
            const size_t w = isLeadByte(text[i]) ? 2 : 1;
            out += text.substr(i, w);
            i += w;
        }
    }
    return out;
}

bool endsOnBoundary(const Text& text) {
    size_t i = 0;
    while (i < text.size())
        i += isLeadByte(text[i]) ? 2 : 1;
    return i == text.size();
}

// Short random texts from a small alphabet so that matches, CR LF and split characters are common.
Text randomText(std::mt19937& rng, size_t maxLength) {
    static const char alphabet[] = {'a', 'b', '\r', '\n', '\xB0', '\xA1', '\x81', '\xFE', '-'};
    Text out;
    const size_t length = rng() % (maxLength + 1);
    for (size_t i = 0; i < length; ++i)
        out.push_back(alphabet[rng() % sizeof alphabet]);
    return out;
}

TEST(TextPropertyTest, SplitOfJoinGivesTheList) {
    std::mt19937 rng(1);
    for (int round = 0; round < 20000; ++round) {
        LineList lines(rng() % 5);
        for (auto& line : lines) {
            // An item whose last byte is a dangling lead byte would take the CR as its second
            // byte, so the round trip holds for items that end on a character boundary.
            do {
                line = randomText(rng, 6);
            } while (line.find("\r\n") != Text::npos || !endsOnBoundary(line));
        }
        ASSERT_EQ(SplitLines(JoinLines(lines)), lines) << round;
    }
}

TEST(TextPropertyTest, FindAndReplaceAgreeWithNaiveReference) {
    std::mt19937 rng(2);
    for (int round = 0; round < 50000; ++round) {
        const Text text = randomText(rng, 12);
        const Text needle = randomText(rng, 3);
        const int32_t found = FindText(text, needle);
        ASSERT_EQ(found, naiveFind(text, needle))
            << testing::PrintToString(text) << " " << testing::PrintToString(needle);
        if (found > 1) {
            // Never the second byte of a two-byte character.
            size_t i = 0;
            while (i + 1 < static_cast<size_t>(found))
                i += isLeadByte(text[i]) ? 2 : 1;
            ASSERT_EQ(i + 1, static_cast<size_t>(found));
        }
        const int32_t count = static_cast<int32_t>(rng() % 4);
        ASSERT_EQ(ReplaceText(text, needle, "-", 1, count), naiveReplace(text, needle, "-", count))
            << testing::PrintToString(text) << " " << testing::PrintToString(needle);
    }
}

} // namespace
} // namespace lanzhou

namespace lanzhou {
namespace {

TEST(FieldsTest, CsvAndJsonEscapes) {
    const struct {
        std::string_view value;
        JsonBytes bytes;
        std::string json;
    } cases[] = {
        {"a\"b\\c\r\n\t\x01", JsonBytes::Utf8, R"("a\"b\\c\r\n\t\u0001")"},
        {"<a&b>", JsonBytes::Utf8, R"("<a&b>")"},
        {"<a&b>", JsonBytes::Utf8ForHtml, R"("\u003ca\u0026b\u003e")"},
        // 昞 is 95 5C in GBK: its second byte stays, the lone backslash after it is escaped.
        {"\x95\x5C\\", JsonBytes::Gbk, "\"\x95\x5C\\\\\""},
        {"\x95\x5C\\", JsonBytes::Utf8, "\"\x95\\\\\\\\\""},
        {"", JsonBytes::Utf8, "\"\""},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        AppendJsonString(out, c.value, c.bytes);
        EXPECT_EQ(out, "x" + c.json) << c.value;
    }
    std::string csv;
    for (std::string_view field : {"plain", "a,b", "say \"hi\"", "x\ny", ""}) {
        AppendCsvField(csv, field);
        csv += ';';
    }
    EXPECT_EQ(csv, "plain;\"a,b\";\"say \"\"hi\"\"\";\"x\ny\";;");
}

} // namespace
} // namespace lanzhou
