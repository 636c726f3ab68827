/*
 * Checks ExtractRelatedKeywords on built pages: a block runs from the first start marker to the
 * first lower-case end marker after it, each keyword taken from it is returned followed by CR LF,
 * and blockFound is false when no block closes. The cases show the keyword rule: a dash opens a
 * match that takes everything up to the next quote, and the first thirty encodeURIComponent('
 * markers act like such a dash.
 */
#include "Extract.h"

#include "Gbk.h"

#include <gtest/gtest.h>

#include <string>

namespace lanzhou {
namespace {

const Text kStart = gbk("相关搜索：");
const std::string kEnd = "</table></div>";

// Marker, keyword and closing quote, as a page embeds one related keyword.
std::string call(const std::string& keyword) {
    return "encodeURIComponent('" + keyword + "')";
}

struct PageCase {
    const char* name;
    Text page;
    RelatedKeywords expected;
};

TEST(ExtractTest, PagesFromTable) {
    // thirtyOne holds 31 calls k1 to k31, thirtyKeywords the lines of only the first thirty.
    std::string thirtyOne;
    std::string thirtyKeywords;
    for (int i = 1; i <= 31; ++i) {
        thirtyOne += call("k" + std::to_string(i));
        if (i <= 30)
            thirtyKeywords += "k" + std::to_string(i) + "\r\n";
    }
    const Text wei = gbk("围巾");
    const Text bao = gbk("包包");
    const PageCase cases[] = {
        {"empty page", "", {false, ""}},
        {"no block start", "<html>" + call("a") + kEnd, {false, ""}},
        {"start without end", "<p>" + kStart + call("a") + "</table>", {false, ""}},
        {"end only before start", kEnd + kStart + call("a"), {false, ""}},
        {"capital end does not close", kStart + call("a") + "</TABLE></DIV>", {false, ""}},
        {"empty block", kStart + kEnd, {true, ""}},
        {"block without markers or dashes", kStart + "<td>plain</td>" + kEnd, {true, ""}},
        {"two keywords in order",
         "<x>" + kStart + call(wei) + "," + call(bao) + kEnd + "</x>",
         {true, wei + "\r\n" + bao + "\r\n"}},
        {"only the first block counts",
         kStart + call("a") + kEnd + kStart + call("b") + kEnd,
         {true, "a\r\n"}},
        {"block ends at the first end after it",
         kStart + call("a") + kEnd + call("b") + kEnd,
         {true, "a\r\n"}},
        {"empty keyword gives an empty line",
         kStart + call("") + call("b") + kEnd,
         {true, "\r\nb\r\n"}},
        {"keyword across a line break", kStart + call("a\r\nb") + kEnd, {true, "a\r\nb\r\n"}},
        {"block across line breaks",
         kStart + "\r\n\n" + call("a") + "\r\n" + kEnd,
         {true, "a\r\n"}},
        {"a dash before a marker starts its own match",
         kStart + "x-foo " + call("bar") + kEnd,
         {true, "foo -bar\r\n"}},
        {"a dash without a quote after it", kStart + call("a") + " -tail" + kEnd, {true, "a\r\n"}},
        {"the 31st marker stays", kStart + thirtyOne + kEnd, {true, thirtyKeywords}},
        {"a dash frees the 31st keyword",
         kStart + thirtyOne.substr(0, thirtyOne.rfind("enc")) + "-" + call("k31") + kEnd,
         {true, thirtyKeywords + "encodeURIComponent(\r\n"}},
        {"marker inside a two-byte character is not replaced",
         kStart + "\xB0" + call("a") + kEnd,
         {true, ""}},
        {"patterns match bytes, not characters",
         "\xB0" + kStart + call("a") + kEnd,
         {true, "a\r\n"}},
        {"block text in the page's own bytes", kStart + "\xFF-\x80'" + kEnd, {true, "\x80\r\n"}},
    };
    for (const PageCase& c : cases)
        EXPECT_EQ(ExtractRelatedKeywords(c.page), c.expected) << c.name;
}

// The lazy patterns are quadratic on these shapes without bounds; each must still give the
// exact answer.
TEST(ExtractTest, HostilePagesKeepTheirExactResult) {
    // Each input is 1 << 20 bytes, about one megabyte.
    const size_t size = 1 << 20;
    std::string starts;
    while (starts.size() < size)
        starts += kStart;
    // Start markers alone never close a block; one end marker after them gives an empty found
    // block.
    EXPECT_EQ(ExtractRelatedKeywords(starts), (RelatedKeywords{false, ""}));
    EXPECT_EQ(ExtractRelatedKeywords(starts + kEnd), (RelatedKeywords{true, ""}));

    const std::string dashes(size, '-');
    EXPECT_EQ(ExtractRelatedKeywords(kStart + dashes + kEnd), (RelatedKeywords{true, ""}));
    // The first dash opens the match and all dashes up to the quote are its keyword, so it is size
    // - 1 dashes long.
    EXPECT_EQ(ExtractRelatedKeywords(kStart + dashes + "'" + dashes + kEnd),
              (RelatedKeywords{true, dashes.substr(1) + "\r\n"}));

    std::string pairs;
    std::string lines;
    for (size_t i = 0; i < size / 2; ++i) {
        pairs += "-'";
        lines += "\r\n";
    }
    // Each "-'" pair is an empty keyword, so the 524288 pairs give as many CR LF lines.
    EXPECT_EQ(ExtractRelatedKeywords(kStart + pairs + kEnd), (RelatedKeywords{true, lines}));
}

} // namespace
} // namespace lanzhou
