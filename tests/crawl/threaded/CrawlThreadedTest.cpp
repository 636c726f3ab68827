#include "CrawlFixture.h"

#include <algorithm>

namespace lanzhou::test {
namespace {

// The batches of an accumulator, front first: each is its keyword lines, ended by a blank line.
std::vector<Text> batchesOf(const Text& accumulator) {
    std::vector<Text> batches;
    Text batch;
    for (const Text& line : SplitLines(accumulator)) {
        batch += line + "\r\n";
        if (line.empty()) {
            batches.push_back(batch);
            batch.clear();
        }
    }
    if (!batch.empty())
        batches.push_back(batch + "(torn at the end)");
    return batches;
}

// The batches of `batches` that come from `chain` ('a' or 'b'), in their order.
std::vector<Text> chainBatches(const std::vector<Text>& batches, char chain) {
    std::vector<Text> mine;
    for (const Text& batch : batches)
        if (!batch.empty() && batch.front() == chain)
            mine.push_back(batch);
    return mine;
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

    // Each batch stands whole in front of the accumulator, so it reads newest first: each
    // chain's batches in the reverse order of its seeds, the two chains interleaved any way.
    std::vector<Text> newestFirstA;
    std::vector<Text> newestFirstB;
    Text shownA;
    for (int i = fanOut - 1; i >= 0; --i) {
        const Text a = "a" + std::to_string(i);
        const Text b = "b" + std::to_string(i);
        newestFirstA.push_back(a + "-1\r\n" + a + "-2\r\n\r\n");
        newestFirstB.push_back(b + "-1\r\n\r\n");
    }
    for (int i = 0; i < fanOut; ++i)
        shownA += "a" + std::to_string(i) + "-1\r\na" + std::to_string(i) + "-2\r\n";
    const std::vector<Text> level1 = batchesOf(m_state.accumulator(1));
    EXPECT_EQ(level1.size(), static_cast<size_t>(2 * fanOut));
    EXPECT_EQ(chainBatches(level1, 'a'), newestFirstA);
    EXPECT_EQ(chainBatches(level1, 'b'), newestFirstB);
    // Each window got its own chain's level-1 appends in the order of its seeds.
    EXPECT_EQ(windowA.text(Editor::Results).substr(0, shownA.size()), shownA);

    // Each chain's level 2 reads accumulator 1 as it stood when that level began, so it sees
    // its own batches at least; every keyword it found is stored as a whole batch.
    const std::vector<Text> level2 = batchesOf(m_state.accumulator(2));
    for (const Text& batch : level2)
        EXPECT_TRUE(batch.ends_with("-1-x\r\n\r\n") &&
                    std::count(batch.begin(), batch.end(), '\n') == 2)
            << batch;
    for (int i = 0; i < fanOut; ++i)
        for (const char* chain : {"a", "b"}) {
            const Text batch = chain + std::to_string(i) + "-1-x\r\n\r\n";
            const auto times = std::count(level2.begin(), level2.end(), batch);
            EXPECT_TRUE(times == 1 || times == 2) << batch << " " << times;
        }
    EXPECT_EQ(windowA.callsOf("box").size(), 1u);
    EXPECT_EQ(windowB.callsOf("box").size(), 1u);
}

} // namespace
} // namespace lanzhou::test
