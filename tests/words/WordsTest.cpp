// Segmentation, normalisation, order-blind duplicates and word groups.
#include "Duplicates.h"
#include "Gbk.h"
#include "Segmenter.h"
#include "WordGroups.h"
#include "WordSplitter.h"

#include <gtest/gtest.h>

namespace lanzhou {
namespace {

// Converts the UTF-8 line to GBK, splits it into words given as UTF-16 views, and turns each word
// back into UTF-8 through GBK, so cases are written and compared as UTF-8.
std::vector<std::string> wordsOf(WordSplitter& splitter, const std::string& utf8) {
    std::vector<std::string> out;
    for (const std::u16string_view word : splitter.words(gbk(utf8)))
        out.push_back(gbkToUtf8(wordToGbk(word)));
    return out;
}

// Words come out lower-cased and width-folded, "ß" becomes "ss", and spaces, punctuation and
// hyphens split words without becoming words; a line of only punctuation gives none.
TEST(WordsTest, SplitsAndNormalisesWords) {
    WordSplitter splitter;
    const struct {
        std::string line;
        std::vector<std::string> words;
    } cases[] = {
        {"手机价格多少钱哪个牌子好", {"手机", "价格", "多少钱", "哪个", "牌子", "好"}},
        {"iPhone 15 价格，多少钱？", {"iphone", "15", "价格", "多少钱"}},
        // Full-width letters and digits, and case, fold away.
        {"ＰＨＯＮＥ Ｘ２", {"phone", "x2"}},
        {"Straße", {"strasse"}},
        {"  ,.!?。、 ", {}},
        {"", {}},
        {"car-price", {"car", "price"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wordsOf(splitter, c.line), c.words) << c.line;
}

// Splits at spaces only: stands in for ICU to show the interface is all callers need.
class SpaceSegmenter final : public Segmenter {
public:
    // Spans are half-open index ranges in UTF-16 units; i runs one past the end so the last word
    // is closed, and i > begin drops empty spans between adjacent spaces: "ab  c" gives {0, 2} and
    // {4, 5}.
    void split(std::u16string_view text, std::vector<WordSpan>& words) override {
        words.clear();
        size_t begin = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == u' ') {
                if (i > begin)
                    words.push_back({begin, i});
                begin = i + 1;
            }
        }
    }
};

TEST(WordsTest, AnotherSegmenterStandsIn) {
    WordSplitter splitter(std::make_unique<SpaceSegmenter>());
    EXPECT_EQ(wordsOf(splitter, "手机价格 多少钱 ABC"),
              (std::vector<std::string>{"手机价格", "多少钱", "abc"}));
    const std::vector<std::string> lines = {gbk("手机价格 多少钱"), gbk("多少钱 手机价格"),
                                            gbk("手机 价格 多少钱")};
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    // With spaces as the only boundary "手机价格" is one word, so the third line's three words differ
    // from the first two, which hold the same two words in either order; only the later of those
    // two is kept.
    EXPECT_EQ(OrderBlindKeep(views, splitter), (std::vector<uint8_t>{0, 1, 1}));
}

TEST(WordsTest, KeepsTheLastCopyOfEachOrderBlindKeyword) {
    WordSplitter splitter;
    const struct {
        std::vector<std::string> lines;
        std::vector<uint8_t> keep;
    } cases[] = {
        {{"手机 价格", "价格 手机"}, {0, 1}},
        {{"手机价格", "价格手机", "价格 手机", "手机  价格"}, {0, 0, 0, 1}},
        {{"Phone Case", "case phone", "CASE  PHONE"}, {0, 0, 1}},
        // Word boundaries count: "card" is not "car d".
        {{"car d", "card", "d car"}, {0, 1, 1}},
        // A multiset: a repeated word is not the same keyword as one copy of it.
        {{"a a b", "a b", "b a"}, {1, 0, 1}},
        // Punctuation does not make a keyword different.
        {{"手机,价格", "价格 手机！"}, {0, 1}},
        // Lines without words are compared byte for byte; empty lines always survive.
        {{"!!", "??", "!!", "", ""}, {0, 1, 1, 1, 1}},
        {{}, {}},
    };
    // The GBK strings in `lines` must outlive `views`, which point into them.
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        for (const std::string& line : c.lines)
            lines.push_back(gbk(line));
        const std::vector<std::string_view> views(lines.begin(), lines.end());
        EXPECT_EQ(OrderBlindKeep(views, splitter), c.keep) << testing::PrintToString(c.lines);
    }
}

TEST(WordsTest, FindsDuplicatesSeenBeforeTheKeysOutgrewTheirTable) {
    // Walking from the end, the reversed copies are seen first, then enough other keywords to
    // make the table grow, then the first copies, which must still be found.
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i)
        lines.push_back("p" + std::to_string(i) + " q" + std::to_string(i));
    for (int i = 0; i < 5000; ++i)
        lines.push_back("f" + std::to_string(i));
    for (int i = 0; i < 100; ++i)
        lines.push_back("q" + std::to_string(i) + " p" + std::to_string(i));
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    WordSplitter splitter;
    const std::vector<uint8_t> keep = OrderBlindKeep(views, splitter);
    // Each reversed line matches its forward copy, so only the 100 forward copies, first in the
    // list, are dropped; every singleton stays.
    std::vector<uint8_t> expected(lines.size(), 1);
    std::fill(expected.begin(), expected.begin() + 100, 0);
    EXPECT_EQ(keep, expected);
}

struct Group {
    std::string word;
    std::vector<uint32_t> members;
    bool operator==(const Group&) const = default;
};

// Runs GroupByWords on the GBK forms and copies each group's word, back in UTF-8, and its member
// line indices, so results compare as plain values.
std::vector<Group> groupsOf(const std::vector<std::string>& utf8, const GroupOptions& options) {
    std::vector<std::string> lines;
    for (const std::string& line : utf8)
        lines.push_back(gbk(line));
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    const WordGroups groups = GroupByWords(views, options);
    std::vector<Group> out;
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto members = groups.members(g);
        out.push_back({gbkToUtf8(groups.word(g)), {members.begin(), members.end()}});
    }
    return out;
}

// GoogleTest finds this overload by argument lookup and uses it to print a Group in failure
// messages.
void PrintTo(const Group& group, std::ostream* os) {
    *os << group.word << testing::PrintToString(group.members);
}

TEST(WordsTest, GroupsKeywordsByWordMostFrequentFirst) {
    const std::vector<std::string> keywords = {
        "手机价格", "手机品牌 手机", "电脑价格",         "Phone price", "PHONE case",
        "",         "。。",          "价格 价格 多少钱",
    };
    // 价格 has three keywords and comes first; equal counts follow the order of their first member,
    // and the last keyword counts once for 价格 though it holds it twice. The empty and
    // punctuation-only keywords join no group.
    EXPECT_EQ(groupsOf(keywords, {}), (std::vector<Group>{
                                          {"价格", {0, 2, 7}},
                                          {"手机", {0, 1}},
                                          {"phone", {3, 4}},
                                          {"品牌", {1}},
                                          {"电脑", {2}},
                                          {"price", {3}},
                                          {"case", {4}},
                                          {"多少钱", {7}},
                                      }));
    GroupOptions options;
    options.minCount = 2;
    options.excludedWords = {gbk("价格"), "Phone"};
    // "Phone" removes the lower-cased phone group, so exclusion matches after folding; minCount 2
    // drops the one-member groups, leaving only 手机.
    EXPECT_EQ(groupsOf(keywords, options), (std::vector<Group>{{"手机", {0, 1}}}));
    EXPECT_TRUE(groupsOf({}, {}).empty());
}

} // namespace
} // namespace lanzhou
