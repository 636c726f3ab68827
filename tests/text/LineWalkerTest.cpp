#include "LineWalker.h"

#include "Text.h"

#include <gtest/gtest.h>

#include <random>

namespace lanzhou {
namespace {

// The rule read straight: walk whole characters, cut at a CR LF that starts on one.
std::vector<std::string_view> naiveLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    size_t pos = 0;
    while (pos + 2 <= text.size()) {
        if (text[pos] == '\r' && text[pos + 1] == '\n') {
            lines.push_back(text.substr(start, pos - start));
            pos += 2;
            start = pos;
        } else {
            pos += isLeadByte(static_cast<unsigned char>(text[pos])) ? 2 : 1;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

TEST(LineWalkerTest, CutsLikeSplitLines) {
    std::mt19937 rng(3);
    // CR, LF and bytes >= 0x80 in every order, so a lead byte often swallows a CR; texts up to a
    // few blocks of 64 bytes, so runs of high bytes and CR LF pairs straddle block borders.
    const char alphabet[] = {'\r', '\n', '\xB0', '\xA1', '\xB0', '\xA1', '\xC4', 'a'};
    for (int round = 0; round < 20000; ++round) {
        std::string text(rng() % (round % 2 ? 40 : 300), 'a');
        for (auto& c : text)
            c = alphabet[rng() % sizeof alphabet];
        const auto expected = naiveLines(text);
        ASSERT_EQ(SplitLineViews(text), expected) << testing::PrintToString(text);
        ASSERT_EQ(countLines(text), expected.size()) << testing::PrintToString(text);
        // Counting the rest after some lines were handed out, with the walker in mid-block.
        LineWalker walker(text);
        std::string_view line;
        size_t handedOut = 0;
        for (const size_t stop = rng() % (expected.size() + 1); handedOut < stop; ++handedOut)
            ASSERT_TRUE(walker.next(line));
        ASSERT_EQ(walker.countRest(), expected.size() - handedOut) << testing::PrintToString(text);
        ASSERT_FALSE(walker.next(line));
    }
}

} // namespace
} // namespace lanzhou
