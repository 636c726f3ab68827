/*
 * Tests LineIndexedText, which holds bytes as lines cut after each CR LF and reports each line's
 * offset and length. Tables check where assign cuts, that append equals assigning the joined
 * bytes, and which replaceLines calls are refused. A seeded run of 3000 random edits is checked
 * against a plain vector of line strings. After each check the offsets must be the running sum of
 * the lengths.
 */
#include "LineIndexedText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace lanzhou {
namespace {

// An empty text still yields one line of length 0, so "" gives {0}; each length includes the
// line's CR LF.
std::vector<size_t> lengthsOf(const LineIndexedText& text) {
    std::vector<size_t> lengths;
    for (size_t i = 0; i < text.lineCount(); ++i)
        lengths.push_back(text.lineLength(i));
    return lengths;
}

// Every offset must be the sum of the lengths before it, and the last one the text's size.
void expectOffsetsAddUp(const LineIndexedText& text) {
    size_t sum = 0;
    for (size_t i = 0; i < text.lineCount(); ++i) {
        ASSERT_EQ(text.lineOffset(i), sum) << "line " << i;
        sum += text.lineLength(i);
    }
    // lineOffset also takes lineCount() as an index, the end of the last line, so this checks that
    // no bytes fall outside the lines.
    ASSERT_EQ(text.lineOffset(text.lineCount()), text.text().size());
    ASSERT_EQ(sum, text.text().size());
}

TEST(LineIndexedTextTest, CutsAtEveryCrLf) {
    const struct {
        std::string text;
        std::vector<size_t> lengths;
    } cases[] = {
        {"", {0}},
        {"a", {1}},
        {"ab\r\n", {4, 0}},
        {"\r\n\r\n", {2, 2, 0}},
        {"a\rb\nc", {5}},                 // lone CR and LF stay inside the line
        {"\r\r\n\n", {3, 1}},             // the CR LF is the second CR and the first LF
        {"\x81\r\nx", {3, 1}},            // a lead byte before CR LF does not hide the break
        {"\xd6\xd0\r\n\xce\xc4", {4, 2}}, // two-byte characters
    };
    // The bytes must come back unchanged, and the line after a final CR LF is empty, so "ab\r\n"
    // gives 4 and 0.
    for (const auto& c : cases) {
        LineIndexedText text;
        text.assign(c.text);
        EXPECT_EQ(lengthsOf(text), c.lengths) << c.text;
        EXPECT_EQ(text.text(), c.text);
        expectOffsetsAddUp(text);
    }
}

// Appending must give the same lines as assigning before + appended at once; most cases put a CR
// at the end of one part and an LF at the start of the other, so the break crosses the join.
TEST(LineIndexedTextTest, AppendsAsIfAssignedWhole) {
    const struct {
        std::string before;
        std::string appended;
    } cases[] = {
        {"", "a\r\nb"},    {"a", "b"},           {"a\r", "\nb"},   {"a\r", "\n"},
        {"a\r\n", "\r\n"}, {"a\r", "\r"},        {"a\r", "x\r\n"}, {"a", "\r\n\r"},
        {"", ""},          {"a\r\n", ""},        {"\r", "\n"},     {"ab", "\r\n"},
        {"x\r\n", "\n"},   {"\r\n", "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        LineIndexedText appended;
        appended.assign(c.before);
        appended.append(c.appended);
        LineIndexedText whole;
        whole.assign(c.before + c.appended);
        EXPECT_EQ(appended.text(), whole.text());
        EXPECT_EQ(lengthsOf(appended), lengthsOf(whole)) << c.before << "|" << c.appended;
        expectOffsetsAddUp(appended);
    }
}

TEST(LineIndexedTextTest, RefusesReplacementsThatDoNotFit) {
    LineIndexedText text;
    // The three lines have lengths {3, 3, 1}; the refused calls below must leave both the bytes
    // and these lengths as they were.
    text.assign("a\r\nb\r\nc");
    const auto before = lengthsOf(text);
    EXPECT_FALSE(text.replaceLines(2, 2, "x", {1}));      // past the last line
    EXPECT_FALSE(text.replaceLines(4, 0, "x", {1}));      // starts past the end
    EXPECT_FALSE(text.replaceLines(0, 1, "xy\r\n", {3})); // lengths do not add up
    EXPECT_FALSE(text.replaceLines(0, 3, "", {}));        // would leave no line at all
    EXPECT_EQ(text.text(), "a\r\nb\r\nc");
    EXPECT_EQ(lengthsOf(text), before);
    // Equal bytes are no change, but new line lengths are still taken.
    EXPECT_FALSE(text.replaceLines(0, 2, "a\r\nb\r\n", {2, 4}));
    // The given lengths are taken although the first line no longer ends in CR LF, so replaceLines
    // does not recut by content.
    EXPECT_EQ(lengthsOf(text), (std::vector<size_t>{2, 4, 1}));
    expectOffsetsAddUp(text);
}

// Random replacements, appends and reassignments against a plain list of lines.
TEST(LineIndexedTextTest, RandomEditsKeepEveryOffset) {
    std::mt19937 random(7);
    const char alphabet[] = {'a', '\r', '\n', '\xb0', '\xa1'};
    auto randomBytes = [&](size_t most) {
        std::string bytes(random() % (most + 1), 'a');
        for (char& b : bytes)
            b = alphabet[random() % sizeof alphabet];
        return bytes;
    };
    LineIndexedText text;
    // Each entry is one line with its CR LF; it starts as the single empty line of an empty text.
    std::vector<std::string> model{""};
    for (int step = 0; step < 3000; ++step) {
        const unsigned kind = random() % 10;
        if (kind == 0) {
            std::string bytes = randomBytes(40);
            text.assign(bytes);
            model.clear();
            for (size_t i = 0; i < text.lineCount(); ++i)
                model.push_back(bytes.substr(text.lineOffset(i), text.lineLength(i)));
        } else if (kind < 3) {
            const std::string bytes = randomBytes(8);
            text.append(bytes);
            std::string_view rest = bytes;
            // A CR ending the last line and an LF opening the appended bytes make one break across
            // the join: "a\r" + "\nb" gives "a\r\n" and "b".
            if (!model.back().empty() && model.back().back() == '\r' && !rest.empty() &&
                rest.front() == '\n') {
                model.back() += '\n';
                model.emplace_back();
                rest.remove_prefix(1);
            }
            for (size_t lf; (lf = rest.find("\r\n")) != std::string_view::npos;) {
                model.back() += rest.substr(0, lf + 2);
                model.emplace_back();
                rest.remove_prefix(lf + 2);
            }
            model.back() += rest;
        } else {
            const size_t first = random() % model.size();
            const size_t count = random() % (model.size() - first + 1);
            // When every line is replaced, at least one line goes in, since leaving no line at all
            // is refused.
            const size_t added = random() % 4 + (count == model.size() ? 1 : 0);
            std::string bytes;
            // The random lines may hold CR LF anywhere or not end in one; the model takes them as
            // given, as replaceLines keeps the passed lengths.
            std::vector<uint32_t> lengths;
            std::vector<std::string> lines;
            for (size_t i = 0; i < added; ++i) {
                lines.push_back(randomBytes(6));
                bytes += lines.back();
                lengths.push_back(static_cast<uint32_t>(lines.back().size()));
            }
            std::string oldBytes;
            for (size_t i = first; i < first + count; ++i)
                oldBytes += model[i];
            // A change is reported only when the new bytes differ from the replaced ones; zero
            // lines replaced by zero lines returns false.
            EXPECT_EQ(text.replaceLines(first, count, bytes, lengths), oldBytes != bytes);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(first),
                        model.begin() + static_cast<std::ptrdiff_t>(first + count));
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(first), lines.begin(),
                         lines.end());
        }
        ASSERT_EQ(text.lineCount(), model.size()) << "step " << step;
        std::string whole;
        for (size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(text.lineOffset(i), whole.size()) << "step " << step << " line " << i;
            ASSERT_EQ(text.lineLength(i), model[i].size());
            whole += model[i];
        }
        ASSERT_EQ(text.text(), whole) << "step " << step;
        ASSERT_EQ(text.lineOffset(model.size()), whole.size());
    }
}

} // namespace
} // namespace lanzhou
