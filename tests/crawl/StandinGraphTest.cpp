#include "Extract.h"
#include "StandinServer.h"

#include <gtest/gtest.h>

#include <set>

namespace lanzhou {
namespace {

// Wide graphs for the benches: every listed keyword is extracted, past the 30 rewritten call
// markers too, and all of them differ.
TEST(StandinGraphTest, PagesOfAnyWidthGiveTheirKeywords) {
    for (const size_t width : {0, 1, 3, 8, 9, 30, 31, 100}) {
        const LineList related = standin::RelatedTo("seed7", width);
        EXPECT_EQ(related.size(), width);
        EXPECT_EQ(std::set<Text>(related.begin(), related.end()).size(), width);
        EXPECT_EQ(ExtractRelatedKeywords(standin::PageFor("seed7", 1024, width)),
                  (RelatedKeywords{true, JoinLines(related)}))
            << width;
    }
    EXPECT_EQ(standin::RelatedTo("seed7"), standin::RelatedTo("seed7", 3));
}

} // namespace
} // namespace lanzhou
