// Stop-word and include lists: entries, case, word ends, and the one automaton against a plain
// search of every entry.
#include "ListFilter.h"

#include "Gbk.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <random>

namespace lanzhou {
namespace {

TEST(ListFilterTest, ParsesEntriesAndComments) {
    EXPECT_EQ(
        ParseListEntries(gbk("  car \r\n# a comment\r\n\r\n\t手机\t\r\n #also\r\nc# 教程\r\nx")),
        (std::vector<Text>{"car", gbk("手机"), gbk("c# 教程"), "x"}));
    EXPECT_TRUE(ParseListEntries("").empty());
}

TEST(ListFilterTest, MatchesChineseAnywhereAndLatinOnWordEnds) {
    const struct {
        std::vector<std::string> entries;
        std::string line;
        bool matches;
    } cases[] = {
        {{"car"}, "car price", true},
        {{"car"}, "card", false},
        {{"car"}, "scar", false},
        {{"car"}, "CAR", true},
        {{"CAR"}, "used car", true},
        {{"car"}, "car2", false},
        {{"car"}, "car-price", true},
        {{"car"}, "二手car价格", true},
        {{"car price"}, "Car  price", false},
        {{"car price"}, "cheap CAR PRICE list", true},
        {{"手机"}, "买手机价格", true},
        {{"手机"}, "手 机", false},
        {{"iphone手机"}, "iphone手机壳", true},
        {{"iphone手机"}, "niphone手机", false},
        {{"手机x"}, "手机xl", false},
        {{"手机x"}, "手机x 壳", true},
        {{"c++"}, "c++11 教程", true},
        {{"c#"}, "学c#", true},
        {{"card", "car"}, "my card", true},
        {{"cards", "car"}, "card", false},
        {{}, "car", false},
        {{"car"}, "", false},
    };
    for (const auto& c : cases) {
        std::vector<Text> entries;
        for (const std::string& entry : c.entries)
            entries.push_back(gbk(entry));
        // The dense automaton, and candidates checked on the trie as large lists are.
        ListMatcher dense(entries);
        ListMatcher trie(entries, 0);
        EXPECT_EQ(dense.matches(gbk(c.line)), c.matches)
            << c.line << " with " << testing::PrintToString(c.entries);
        EXPECT_EQ(trie.matches(gbk(c.line)), c.matches)
            << c.line << " with " << testing::PrintToString(c.entries);
    }
}

TEST(ListFilterTest, SecondBytesThatLookLikeLettersAreNoLetters) {
    // 0x81 0x61 is one GBK character whose second byte is an 'a'; 0x81 0x43 one ending in 'C'.
    const struct {
        std::vector<Text> entries;
        Text line;
        bool matches;
    } cases[] = {
        {{"a"}, "\x81\x61", false},
        {{"car"},
         "\x81\x43"
         "ar",
         false},
        // The character before `car` is two bytes, so it is no letter before the word.
        {{"car"},
         "\x81\x61"
         "car",
         true},
        {{"car"},
         "x\x81\x61"
         "car",
         true},
        {{"car"},
         "\x81\x61"
         "xcar",
         false},
        // Folding leaves second bytes alone: this line holds no capital letter to fold.
        {{"\x81\x63"}, "\x81\x43", false},
        {{"\x81\x43"}, "\x81\x43", true},
    };
    for (const auto& c : cases) {
        ListMatcher dense(c.entries);
        ListMatcher trie(c.entries, 0);
        EXPECT_EQ(dense.matches(c.line), c.matches) << testing::PrintToString(c.line);
        EXPECT_EQ(trie.matches(c.line), c.matches) << testing::PrintToString(c.line);
    }
}

bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Character starts of a GBK text, as FindText walks it.
std::vector<bool> characterStarts(const std::string& text) {
    std::vector<bool> starts(text.size() + 1, false);
    for (size_t i = 0; i < text.size(); i += 1 + (static_cast<unsigned char>(text[i]) >> 7))
        starts[i] = true;
    starts[text.size()] = true;
    return starts;
}

std::string lower(const std::string& text) {
    std::string out = text;
    const auto starts = characterStarts(text);
    for (size_t i = 0; i < out.size(); ++i)
        if (starts[i] && out[i] >= 'A' && out[i] <= 'Z')
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
    return out;
}

// Every entry searched at every character start of the line, its ends checked one by one.
bool plainSearch(const std::string& line, const std::vector<Text>& entries) {
    const std::string folded = lower(line);
    const auto starts = characterStarts(line);
    for (const Text& raw : entries) {
        const std::string entry = lower(raw);
        if (entry.empty())
            continue;
        const auto entryStarts = characterStarts(entry);
        size_t last = 0;
        for (size_t i = 0; i < entry.size(); ++i)
            if (entryStarts[i])
                last = i;
        const bool latinStart = isAlnum(entry[0]);
        const bool latinEnd = last == entry.size() - 1 && isAlnum(entry[last]);
        for (size_t p = 0; p + entry.size() <= folded.size(); ++p) {
            if (!starts[p] || folded.compare(p, entry.size(), entry) != 0)
                continue;
            const size_t end = p + entry.size();
            if (latinStart && p > 0 && starts[p - 1] && isAlnum(folded[p - 1]))
                continue;
            if (latinEnd && end < folded.size() && isAlnum(folded[end]))
                continue;
            return true;
        }
    }
    return false;
}

TEST(ListFilterTest, AgreesWithAPlainSearchOnRandomText) {
    std::mt19937 rng(7);
    // Letters in both cases, a digit, a space, and lead bytes whose characters end in letters.
    const char alphabet[] = {'a', 'b', 'A', 'B', 'Z', '@', '[', '1', ' ', '\x81', '\xB0', '-'};
    auto randomText = [&](size_t minLength, size_t maxLength) {
        std::string out(minLength + rng() % (maxLength - minLength + 1), 'a');
        for (auto& c : out)
            c = alphabet[rng() % sizeof alphabet];
        return out;
    };
    int found = 0;
    int missed = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<Text> entries;
        for (size_t i = 0, count = 1 + rng() % 8; i < count; ++i)
            entries.push_back(randomText(1, 4));
        ListMatcher dense(entries);
        ListMatcher trie(entries, 0);
        for (int i = 0; i < 20; ++i) {
            const std::string line = randomText(0, 16);
            const bool expected = plainSearch(line, entries);
            (expected ? found : missed)++;
            ASSERT_EQ(dense.matches(line), expected)
                << testing::PrintToString(line) << " entries " << testing::PrintToString(entries);
            ASSERT_EQ(trie.matches(line), expected)
                << testing::PrintToString(line) << " entries " << testing::PrintToString(entries);
        }
    }
    EXPECT_GT(found, 5000);
    EXPECT_GT(missed, 5000);
}

TEST(ListFilterTest, KeepsIncludedAndDropsExcludedLines) {
    ListMatcher include({gbk("手机"), "phone"});
    ListMatcher exclude({"car", gbk("二手")});
    const std::string text =
        gbk("手机价格\r\n二手手机\r\niPhone car\r\nPHONE case\r\n\r\ncard\r\n");
    EXPECT_EQ(FilterByLists(text, &include, &exclude), gbk("手机价格\r\nPHONE case\r\n"));
    // `phone` is not a word of `iPhone`.
    EXPECT_EQ(FilterByLists(text, &include, nullptr),
              gbk("手机价格\r\n二手手机\r\nPHONE case\r\n"));
    // A last line without CR LF gets one, also after a lone first byte of a character.
    EXPECT_EQ(FilterByLists("car\r\nx", nullptr, &exclude), "x\r\n");
    EXPECT_EQ(FilterByLists("x\r\n\xB0", nullptr, &exclude), "x\r\n\xB0\r\n");
    EXPECT_EQ(FilterByLists("", &include, &exclude), "");
    // A stop-word list alone keeps blank lines: they hold no stop word.
    EXPECT_EQ(FilterByLists(text, nullptr, &exclude),
              gbk("手机价格\r\nPHONE case\r\n\r\ncard\r\n"));
}

} // namespace
} // namespace lanzhou
