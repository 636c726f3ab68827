#include "SeedMatcher.h"

#include "Text.h"

#include <gtest/gtest.h>

#include <random>

namespace lanzhou {
namespace {

bool anySeedFound(std::string_view line, const std::vector<std::string_view>& seeds) {
    for (const auto seed : seeds)
        if (FindText(line, seed) != -1)
            return true;
    return false;
}

TEST(SeedMatcherTest, MatchesOnlyAtCharacterStarts) {
    struct Case {
        std::vector<std::string_view> seeds;
        std::string_view line;
        bool matches;
    };
    const Case cases[] = {
        {{}, "abc", false},
        {{""}, "abc", true},
        {{""}, "", false},
        {{"a"}, "", false},
        {{"b"}, "abc", true},
        {{"B"}, "abc", false},
        {{"a"},
         "\xB0"
         "a",
         false},
        // The longer seed ends here but starts on a second byte; the shorter one, met through
        // the suffix chain, starts on a character.
        {{"\xA1"
          "a",
          "a"},
         "\xB0\xA1"
         "a",
         true},
        {{"\xA1"
          "a"},
         "\xB0\xA1"
         "a",
         false},
        {{"\xA1"
          "a"},
         "x\xA1"
         "a",
         true},
        // A lone lead byte at the end is a character of its own.
        {{"\xB0"}, "\xB0\xB0\xB0", true},
        {{"\xB0"}, "\xA1\xB0", false},
        {{"\xB0\xB0"}, "\xA1\xB0\xB0", false},
        {{"\xB0\xB0"}, "\xA1\xB0\xB0\xB0", true},
        // Failure links must carry over a partial match.
        {{"abcd", "bce"}, "abce", true},
        {{"abcd", "bcd"}, "abce", false},
        {{"he", "she", "his", "hers"}, "ushers", true},
    };
    for (const auto& c : cases) {
        SeedMatcher dense(c.seeds);
        SeedMatcher sparse(c.seeds, 0);
        ASSERT_FALSE(sparse.isDense());
        EXPECT_EQ(dense.matches(c.line), c.matches) << testing::PrintToString(c.line);
        EXPECT_EQ(sparse.matches(c.line), c.matches) << testing::PrintToString(c.line);
        EXPECT_EQ(anySeedFound(c.line, c.seeds), c.matches) << "table disagrees with FindText";
    }
}

TEST(SeedMatcherTest, AgreesWithFindTextOnRandomGbk) {
    std::mt19937 rng(5);
    // A few bytes only, lead bytes among them, so that overlaps and second-byte hits are common.
    const char alphabet[] = {'a', 'b', '\xB0', '\xA1', '\x81', '\r'};
    auto randomText = [&](size_t minLength, size_t maxLength) {
        std::string out(minLength + rng() % (maxLength - minLength + 1), 'a');
        for (auto& c : out)
            c = alphabet[rng() % sizeof alphabet];
        return out;
    };
    int found = 0;
    int missed = 0;
    for (int round = 0; round < 3000; ++round) {
        // The shortest seed sets how many leading bytes the prefilter keys on (1 to 4).
        const size_t shortest = 1 + rng() % 4;
        std::vector<std::string> seedStore;
        for (size_t i = 0, count = 1 + rng() % 40; i < count; ++i)
            seedStore.push_back(randomText(shortest, shortest + 4));
        if (round % 13 == 0)
            seedStore.push_back("");
        std::vector<std::string_view> seeds(seedStore.begin(), seedStore.end());
        SeedMatcher dense(seeds);
        SeedMatcher sparse(seeds, 0);
        ASSERT_TRUE(dense.isDense());
        for (int i = 0; i < 20; ++i) {
            const std::string line = randomText(0, 24);
            const bool expected = anySeedFound(line, seeds);
            (expected ? found : missed)++;
            ASSERT_EQ(dense.matches(line), expected)
                << testing::PrintToString(line) << " seeds " << testing::PrintToString(seedStore);
            ASSERT_EQ(sparse.matches(line), expected)
                << testing::PrintToString(line) << " seeds " << testing::PrintToString(seedStore);
        }
    }
    // Both answers must be common, or the comparison proves little.
    EXPECT_GT(found, 10000);
    EXPECT_GT(missed, 10000);
}

// More states than two-byte table entries can name, but few distinct bytes: the table stays dense
// with wider entries.
TEST(SeedMatcherTest, ManyStatesFewBytes) {
    std::mt19937 rng(4);
    std::vector<std::string> seedStore;
    for (int i = 0; i < 12000; ++i) {
        std::string seed(4 + rng() % 8, 'a');
        for (auto& c : seed)
            c = "ab\xB0\xA1xyz"[rng() % 7];
        seedStore.push_back(seed);
    }
    const std::vector<std::string_view> seeds(seedStore.begin(), seedStore.end());
    SeedMatcher matcher(seeds);
    EXPECT_TRUE(matcher.isDense());
    int found = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string line(rng() % 12, 'a');
        for (auto& c : line)
            c = "ab\xB0\xA1xyz"[rng() % 7];
        const bool expected = anySeedFound(line, seeds);
        found += expected;
        ASSERT_EQ(matcher.matches(line), expected) << testing::PrintToString(line);
    }
    EXPECT_GT(found, 300);
    EXPECT_LT(found, 2700);
}

// Enough seeds of every byte that the dense table would pass its limit: the matcher falls back to
// the compact trie by itself and still answers like FindText.
TEST(SeedMatcherTest, HugeSeedListFallsBackToTheCompactTrie) {
    std::mt19937 rng(9);
    std::vector<std::string> seedStore;
    for (int i = 0; i < 40000; ++i) {
        std::string seed(1 + rng() % 12, 'a');
        for (auto& c : seed)
            c = static_cast<char>(1 + rng() % 255);
        seedStore.push_back(seed);
    }
    const std::vector<std::string_view> seeds(seedStore.begin(), seedStore.end());
    SeedMatcher matcher(seeds);
    EXPECT_FALSE(matcher.isDense());
    for (int i = 0; i < 300; ++i) {
        std::string line = seedStore[rng() % seedStore.size()].substr(0, 1 + rng() % 12);
        line.insert(0, 1, static_cast<char>(rng() % 2 ? 'x' : '\xB0'));
        ASSERT_EQ(matcher.matches(line), anySeedFound(line, seeds)) << testing::PrintToString(line);
    }
}

// Seeds that use all 256 byte values: the last new byte gets the highest byte class, whose edges
// must stay apart from every other state's.
TEST(SeedMatcherTest, SeedsUsingEveryByteValue) {
    std::string everyByteButOne;
    for (int b = 0; b < 255; ++b)
        everyByteButOne.push_back(static_cast<char>(b));
    const std::vector<std::string_view> seeds = {everyByteButOne, "QRS", "Z\xFF"};
    for (const std::string_view line : {"Z\xFF", "QRZ\xFF", "aQRZ\xFF", "QRZ\xFE", "\xB0Z\xFF"}) {
        SeedMatcher dense(seeds);
        SeedMatcher sparse(seeds, 0);
        EXPECT_EQ(dense.matches(line), anySeedFound(line, seeds)) << testing::PrintToString(line);
        EXPECT_EQ(sparse.matches(line), anySeedFound(line, seeds)) << testing::PrintToString(line);
    }
}

} // namespace
} // namespace lanzhou
