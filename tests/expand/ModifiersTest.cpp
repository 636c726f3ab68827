// Modifier lists and patterns: the built-in lists word for word, the user's pattern files, and
// where a keyword goes in a pattern.
#include "Modifiers.h"

#include "Gbk.h"

#include <gtest/gtest.h>

namespace lanzhou {
namespace {

TEST(ModifiersTest, BuiltInListsHoldTheirPatternsInOrder) {
    const struct {
        const char* name;
        size_t count;
        std::vector<std::string> some; // first, second and last, in UTF-8
    } cases[] = {
        {"az", 36, {"{} a", "{} b", "{} 9"}},
        {"questions", 11, {"how {}", "what {}", "will {}"}},
        {"prepositions", 10, {"{} for", "{} with", "{} and"}},
        {"zh", 23, {"怎么{}", "如何{}", "{}品牌"}},
    };
    for (const auto& c : cases) {
        const std::optional<std::vector<Text>> patterns = BuiltInModifiers(c.name);
        ASSERT_TRUE(patterns) << c.name;
        ASSERT_EQ(patterns->size(), c.count) << c.name;
        EXPECT_EQ((*patterns)[0], gbk(c.some[0])) << c.name;
        EXPECT_EQ((*patterns)[1], gbk(c.some[1])) << c.name;
        EXPECT_EQ(patterns->back(), gbk(c.some[2])) << c.name;
        for (const Text& pattern : *patterns)
            EXPECT_TRUE(HasKeywordHole(pattern)) << pattern;
    }
    // The Chinese list: seven words before the keyword, then sixteen after it, no spaces.
    const std::vector<Text> zh = *BuiltInModifiers("zh");
    EXPECT_EQ(zh[6], gbk("谁{}"));
    EXPECT_EQ(zh[7], gbk("{}多少钱"));
    EXPECT_EQ(zh[12], gbk("{}哪个好"));
    EXPECT_FALSE(BuiltInModifiers("AZ"));
    EXPECT_FALSE(BuiltInModifiers(""));
    EXPECT_EQ(ModifierListNames().size(), 4u);
}

TEST(ModifiersTest, ApplyModifierPutsTheKeywordInEachHole) {
    const struct {
        std::string pattern;
        std::string expected;
    } cases[] = {
        {"{} a", "kw a"},
        {"how {}", "how kw"},
        {"{}{}", "kwkw"},
        {"best {} for", "best kw for"},
        {"{", "{"},
        {"}{", "}{"},
        {"no hole", "no hole"},
        // 0x81 0x7B is one GBK character whose second byte is "{": no hole there.
        {"\x81{}", "\x81{}"},
        {"\x81{{}", "\x81{kw"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApplyModifier(c.pattern, "kw"), c.expected) << c.pattern;
        EXPECT_EQ(HasKeywordHole(c.pattern), c.expected != c.pattern) << c.pattern;
    }
}

TEST(ModifiersTest, PatternFilesSkipCommentsAndRefuseAPatternWithoutAHole) {
    std::string error;
    const auto patterns = ParseModifierPatterns(
        gbk("# mine\r\n  {}多少钱 \r\n\r\n\tbest {} for\r\n   # more\r\n"), &error);
    ASSERT_TRUE(patterns) << error;
    EXPECT_EQ(*patterns, (std::vector<Text>{gbk("{}多少钱"), "best {} for"}));

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"{} a\r\nno hole\r\n", "line 2 has no {} for the keyword"},
        {"# only a comment\r\n\r\n", "no pattern in it"},
        {"", "no pattern in it"},
        {"{ }\r\n", "line 1 has no {} for the keyword"},
    };
    for (const auto& c : bad) {
        error.clear();
        EXPECT_FALSE(ParseModifierPatterns(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

} // namespace
} // namespace lanzhou
