/*
 * Drives StartCrawl through the CrawlTest fixture: each test fills the seed editor and the depth
 * and delay settings, scripts answers on the fake source, starts a crawl and calls runWorkers so
 * every level runs on the test thread. The helpers rebuild the exact status texts the crawl sets,
 * so a test can compare the whole status sequence with the recorded waits, the results editor, the
 * per-level accumulators and the boxes shown. AppState outlives one crawl, so its accumulators
 * carry batches into the next crawl.
 */
#include "CrawlFixture.h"

#include "Gbk.h"
#include "Worker.h"

#include <algorithm>

namespace lanzhou::test {
namespace {

// Status set before each line of a level is worked; count is the number of lines the level reads
// and line is 1-based, so seeds "A", blank, "B" give progress(1, 3, 1) up to progress(1, 3, 3).
Text progress(int level, int count, int line) {
    return gbk("  现在开始第 ") + std::to_string(level) + gbk(" 层抓取工作，本层总行数 ") +
           std::to_string(count) + gbk(" 当前已经执行了 ") + std::to_string(line) + gbk(" 行！");
}
Text emptyLine(int level) {
    return gbk("  在第 ") + std::to_string(level) + gbk(" 层，发现了一个空格！");
}
// Status when the answer has no related-keyword block, as for any keyword the fake source was
// never given.
Text notFound(const Text& keyword) {
    return gbk("  关键词 ") + keyword + gbk(" 没有提取到相关内容！");
}
// Status set when the crawl moves on to a level; nextLevel(16) is also the last status when the
// depth goes past fifteen.
Text nextLevel(int level) {
    return gbk("  现在开始 进入 ") + std::to_string(level) + gbk(" 层 抓取");
}
// First status of every StartCrawl, set even when the seeds are refused.
const Text kStarted = gbk("  当前状态： 括展关键词 获取完成！");
const Text kComplete = gbk("  ================= 抓取 工作 完成 =====================");
// The one box of a finished crawl; a crawl that stops after level fifteen shows none.
const FakeWindow::Call kCompletionBox{
    "box", "", gbk("哥：当前抓取工作已经完成了\r\n\r\n到月桥坊休息一下再工作吧！"),
    gbk("当前抓取工作完成")};

TEST_F(CrawlTest, OneLevelWorksEachLineInOrder) {
    // Three lines: "A", an empty one and "B"; the CR LF at the end opens no fourth.
    m_window.setText(Editor::Seed, "A\r\n\r\nB\r\n");
    m_state.setDepthSetting("1");
    m_state.setDelaySetting("100");
    m_source.answer("A", {true, "a1\r\na2\r\n"});
    StartCrawl(m_state, m_window, m_context);
    runWorkers();

    EXPECT_EQ(m_source.requests(), (std::vector<Text>{"A", "B"}));
    // The final CR LF adds no line; the blank one counts and is skipped without a wait.
    EXPECT_EQ(statuses(),
              (std::vector<Text>{kStarted, progress(1, 3, 1), progress(1, 3, 2), emptyLine(1),
                                 progress(1, 3, 3), notFound("B"), kComplete}));
    // One wait per requested keyword; the blank line gets none.
    EXPECT_EQ(sleeps(), (std::vector<int>{100, 100}));
    EXPECT_EQ(m_window.text(Editor::Results), "a1\r\na2\r\n");
    // Level 1's batch plus the blank line closing it, which level 2 would read as an empty line.
    EXPECT_EQ(m_state.accumulator(1), "a1\r\na2\r\n\r\n");
    EXPECT_EQ(m_window.callsOf("box"), std::vector<FakeWindow::Call>{kCompletionBox});
}

TEST_F(CrawlTest, StartChecksSeedsAndDepth) {
    struct Case {
        Text seeds;
        Text depth;
        bool cleared;
        bool runs;
    };
    // Only empty seeds show the refusal box and keep the old results; every other case clears
    // them, and runs tells whether level 1 then works and ends with the completion box.
    const Case cases[] = {
        {"", "3", false, false},          {"A", "0", true, false},  {"A", "abc", true, false},
        {"A", "0.00000001", true, false}, {"A", "0.5", true, true}, {"\r\n", "1", true, true},
        {"A", gbk("１"), true, true},
    };
    for (const Case& c : cases) {
        FakeWindow window;
        window.setText(Editor::Seed, c.seeds);
        window.setText(Editor::Results, "old");
        m_state.setDepthSetting(c.depth);
        StartCrawl(m_state, window, m_context);
        const auto boxes = window.callsOf("box");
        if (c.seeds.empty()) {
            const FakeWindow::Call refusal{"box", "", gbk("关键词不能小于 1 ！"),
                                           gbk("关键词长度不对")};
            EXPECT_EQ(boxes, std::vector<FakeWindow::Call>{refusal});
        } else {
            EXPECT_TRUE(boxes.empty()) << c.depth;
        }
        EXPECT_EQ(window.text(Editor::Results), c.cleared ? "" : "old") << c.depth;
        EXPECT_EQ(window.text(Editor::Status), kStarted);
        runWorkers();
        // A fraction below 1 still runs level 1 and completes after it.
        EXPECT_EQ(window.callsOf("box").size(), boxes.size() + (c.runs ? 1 : 0)) << c.depth;
    }
}

TEST_F(CrawlTest, LevelWithNothingFoundStillLeadsToTheNext) {
    m_window.setText(Editor::Seed, "A");
    m_state.setDepthSetting("2");
    m_state.setDelaySetting("7");
    StartCrawl(m_state, m_window, m_context);
    runWorkers();
    // Nothing was found at level 1, so level 2 reads no lines and completes right after its
    // nextLevel status.
    EXPECT_EQ(statuses(), (std::vector<Text>{kStarted, progress(1, 1, 1), notFound("A"),
                                             nextLevel(2), kComplete}));
    EXPECT_EQ(sleeps(), (std::vector<int>{7, 7}));
}

TEST_F(CrawlTest, DepthOverFifteenStopsSilentlyAfterLevelFifteen) {
    // Every keyword leads to one longer keyword, so each level has exactly one batch.
    Text keyword = "k";
    Text allFound;
    for (int level = 1; level <= 16; ++level) {
        m_source.answer(keyword, {true, keyword + "x\r\n"});
        // Level 16's answer is scripted but never asked for, so only the first fifteen batches
        // reach the results.
        allFound += level <= 15 ? keyword + "x\r\n" : "";
        keyword += "x";
    }
    m_window.setText(Editor::Seed, "k");
    m_state.setDepthSetting("20");
    StartCrawl(m_state, m_window, m_context);
    runWorkers();

    // Level sixteen never starts: fifteen requests, no box, and nextLevel(16) stays the last
    // status.
    EXPECT_EQ(m_source.requests().size(), 15u);
    EXPECT_EQ(m_window.text(Editor::Results), allFound);
    EXPECT_TRUE(m_window.callsOf("box").empty());
    EXPECT_EQ(m_window.text(Editor::Status), nextLevel(16));
    Text expected = "k";
    for (int level = 1; level <= 14; ++level) {
        expected += "x";
        // accumulator(level) holds that level's batch: one keyword and its closing blank line.
        EXPECT_EQ(m_state.accumulator(level), expected + "\r\n\r\n") << level;
    }
    // Each level after the first reads one keyword and the blank line closing its batch.
    const auto texts = statuses();
    EXPECT_NE(std::find(texts.begin(), texts.end(), progress(15, 2, 2)), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), emptyLine(15)), texts.end());
}

TEST_F(CrawlTest, EmptyBatchAddsABlankLineForTheNextLevel) {
    m_window.setText(Editor::Seed, "A");
    m_state.setDepthSetting("2");
    m_source.answer("A", {true, ""});
    StartCrawl(m_state, m_window, m_context);
    runWorkers();
    // A found but empty batch still adds the closing blank line, and nothing is appended to the
    // results.
    EXPECT_EQ(m_state.accumulator(1), "\r\n");
    EXPECT_TRUE(m_window.callsOf("append").empty());
    EXPECT_EQ(m_source.requests(), std::vector<Text>{"A"});
    const auto texts = statuses();
    EXPECT_EQ(std::vector<Text>(texts.end() - 3, texts.end()),
              (std::vector<Text>{progress(2, 1, 1), emptyLine(2), kComplete}));
}

TEST_F(CrawlTest, SecondCrawlRerequestsTheFirstCrawlsKeywords) {
    m_state.setDepthSetting("2");
    m_source.answer("A", {true, "a1\r\n"});
    m_source.answer("B", {true, "b1\r\nb2\r\n"});
    m_window.setText(Editor::Seed, "A");
    StartCrawl(m_state, m_window, m_context);
    runWorkers();
    m_window.setText(Editor::Seed, "B");
    StartCrawl(m_state, m_window, m_context);
    runWorkers();
    // Level 2 of the second crawl reads the new batch first, then the first crawl's.
    EXPECT_EQ(m_source.requests(), (std::vector<Text>{"A", "a1", "B", "b1", "b2", "a1"}));
    // The new batch b1, b2 and its blank line sit ahead of the first crawl's a1 batch.
    EXPECT_EQ(m_state.accumulator(1), "b1\r\nb2\r\n\r\na1\r\n\r\n");
    // Results are cleared at the start of each crawl, so only the second crawl's level-1 finds
    // remain.
    EXPECT_EQ(m_window.text(Editor::Results), "b1\r\nb2\r\n");
}

TEST_F(CrawlTest, DelayIsReadAnewForEveryWait) {
    m_window.setText(Editor::Seed, "A\r\nB\r\nC");
    m_state.setDepthSetting("2");
    m_state.setDelaySetting("100");
    // Changed while B is fetched, so the wait after B is 250.
    m_source.onRequest("B", [this] { m_state.setDelaySetting("250"); });
    // A setting without a number, so neither the wait after C nor the one before level 2 happens.
    m_source.onRequest("C", [this] { m_state.setDelaySetting(gbk("无")); });
    StartCrawl(m_state, m_window, m_context);
    runWorkers();
    // A text without a number means no wait at all, also before the next level.
    EXPECT_EQ(sleeps(), (std::vector<int>{100, 250}));
}

TEST_F(CrawlTest, DepthIsReadWhenTheLevelEnds) {
    m_window.setText(Editor::Seed, "A");
    m_state.setDepthSetting("1");
    m_source.answer("A", {true, "a1\r\n"});
    // Raised during level 1's only request; level 2 still runs because depth is read when the
    // level ends.
    m_source.onRequest("A", [this] { m_state.setDepthSetting("2"); });
    StartCrawl(m_state, m_window, m_context);
    runWorkers();
    EXPECT_EQ(m_source.requests(), (std::vector<Text>{"A", "a1"}));
}

TEST_F(CrawlTest, SeedsAreReadOnceWhenLevelOneStarts) {
    m_window.setText(Editor::Seed, "A\r\nB");
    m_state.setDepthSetting("1");
    // The seed editor changes after level 1 has read it, yet B is still requested and Z never.
    m_source.onRequest("A", [this] { m_window.setText(Editor::Seed, "Z"); });
    StartCrawl(m_state, m_window, m_context);
    runWorkers();
    EXPECT_EQ(m_source.requests(), (std::vector<Text>{"A", "B"}));
}

TEST_F(CrawlTest, EachCrawlAsksItsOwnSourceThroughEveryLevel) {
    auto other = std::make_shared<FakeSource>();
    other->answer("A", {true, "o1\r\n"});
    // A copy of the fixture's context with only the source replaced, so both crawls share the
    // recording sleep.
    auto otherContext = std::make_shared<CrawlContext>(*m_context);
    otherContext->source = other;
    m_source.answer("A", {true, "m1\r\n"});
    m_state.setDepthSetting("2");
    m_window.setText(Editor::Seed, "A");
    FakeWindow otherWindow;
    otherWindow.setText(Editor::Seed, "A");
    StartCrawl(m_state, m_window, m_context);
    StartCrawl(m_state, otherWindow, otherContext);
    // Both level-1 workers run before either level 2, so accumulator(1) holds o1's batch ahead of
    // m1's.
    runWorkers();
    // Level 2 of each reads the shared accumulator, but asks only its own source.
    EXPECT_EQ(m_source.requests(), (std::vector<Text>{"A", "o1", "m1"}));
    EXPECT_EQ(other->requests(), (std::vector<Text>{"A", "o1", "m1"}));
    EXPECT_EQ(m_window.text(Editor::Results), "m1\r\n");
    EXPECT_EQ(otherWindow.text(Editor::Results), "o1\r\n");
}

TEST(StartLevelTest, StartsNothingOutsideTwoToFifteen) {
    int started = 0;
    // The starter only counts, so no worker body runs and the null context is never used.
    setWorkerStarter([&started](std::function<void()>) { ++started; });
    AppState state;
    FakeWindow window;
    for (const int level : {-1, 0, 1, 16, 100})
        startLevel(state, window, level, nullptr);
    EXPECT_EQ(started, 0);
    for (const int level : {2, 15})
        startLevel(state, window, level, nullptr);
    EXPECT_EQ(started, 2);
    setWorkerStarter({});
}

} // namespace
} // namespace lanzhou::test
