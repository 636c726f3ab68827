#include "CrawlFixture.h"

#include <algorithm>

namespace lanzhou::test {
namespace {

LineList sortedLines(const Text& text) {
    LineList lines = SplitLines(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Two chains on real threads update the same accumulators at once; every batch must arrive
// whole, and the sanitizer build checks the sharing itself.
TEST_F(CrawlTest, TwoCrawlsAtOnceShareTheAccumulators) {
    useThreads();
    const int fanOut = 20;
    Text seedsA;
    Text seedsB;
    for (int i = 0; i < fanOut; ++i) {
        const Text a = "a" + std::to_string(i);
        const Text b = "b" + std::to_string(i);
        seedsA += a + "\r\n";
        seedsB += b + "\r\n";
        m_source.answer(a, {true, a + "-1\r\n" + a + "-2\r\n"});
        m_source.answer(b, {true, b + "-1\r\n"});
        m_source.answer(a + "-1", {true, a + "-1-x\r\n"});
        m_source.answer(b + "-1", {true, b + "-1-x\r\n"});
    }
    m_state.setDepthSetting("2");
    FakeWindow windowA;
    FakeWindow windowB;
    windowA.setText(Editor::Seed, seedsA);
    windowB.setText(Editor::Seed, seedsB);
    StartCrawl(m_state, windowA, m_context);
    StartCrawl(m_state, windowB, m_context);
    joinWorkers();

    Text expectedLevel1;
    Text expectedLevel2;
    for (int i = 0; i < fanOut; ++i) {
        const Text a = "a" + std::to_string(i);
        const Text b = "b" + std::to_string(i);
        expectedLevel1 += a + "-1\r\n" + a + "-2\r\n\r\n" + b + "-1\r\n\r\n";
    }
    EXPECT_EQ(sortedLines(m_state.accumulator(1)), sortedLines(expectedLevel1));
    // Each chain's level 2 reads accumulator 1 as it stood when that level began, so it sees
    // its own batches at least; every keyword it found is stored as a whole batch.
    for (const Text& line : SplitLines(m_state.accumulator(2)))
        EXPECT_TRUE(line.empty() || line.ends_with("-1-x")) << line;
    EXPECT_EQ(windowA.callsOf("box").size(), 1u);
    EXPECT_EQ(windowB.callsOf("box").size(), 1u);
}

} // namespace
} // namespace lanzhou::test
