#include "Configuration.h"

#include "FakeWindow.h"
#include "Gbk.h"
#include "Storage.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lanzhou {
namespace {

using test::FakeWindow;
using test::readFileBytes;
using test::TempDir;
using test::writeFileBytes;

LineList configurationLines(int count) {
    LineList lines{"3", "5000", gbk("说明")};
    for (int i = 1; static_cast<int>(lines.size()) < count; ++i)
        lines.push_back(gbk("类别") + IntToText(i));
    lines.resize(count);
    return lines;
}

class ConfigurationTest : public testing::Test {
protected:
    void SetUp() override {
        // The data directory must exist before anything is written to the path.
        std::filesystem::create_directory(m_dir.file("data"));
        m_path = m_dir.file("data/tarnis.txt");
        m_state.setConfigurationPath(m_path);
    }
    void writeConfiguration(const std::string& bytes) { writeFileBytes(m_path, bytes); }

    TempDir m_dir;
    std::string m_path;
    AppState m_state;
    FakeWindow m_window;
};

TEST_F(ConfigurationTest, LoadsTwentyThreeLinesWithOrWithoutFinalCrLf) {
    for (const bool finalCrLf : {true, false}) {
        Text content = JoinLines(configurationLines(23));
        // Dropping 2 bytes removes the final CR LF; the count is 23 either way.
        if (!finalCrLf)
            content.resize(content.size() - 2);
        writeConfiguration(content);
        FakeWindow window;
        EXPECT_EQ(LoadConfiguration(m_state, window), 23);
        EXPECT_EQ(m_state.depthSetting(), "3");
        EXPECT_EQ(m_state.delaySetting(), "5000");
        EXPECT_EQ(window.comboText(Combo::Depth), "3");
        EXPECT_EQ(window.comboText(Combo::Delay), "5000");
        for (int n = 1; n <= 20; ++n)
            EXPECT_EQ(window.caption(n), gbk("类别") + IntToText(n));
        // Depth before delay, then the captions in order; no handler-like status change.
        const auto calls = window.calls();
        // Two combo calls plus 20 captions make 22, and the note line makes no call.
        ASSERT_EQ(calls.size(), 22u);
        EXPECT_EQ(calls[0].target, "depth");
        EXPECT_EQ(calls[1].target, "delay");
        EXPECT_EQ(calls[21].target, "20");
    }
}

TEST_F(ConfigurationTest, ShortFilesApplyWhatExistsAndNoMore) {
    struct Case {
        Text content;
        int lines;
        bool depth, delay, combos;
        int captions;
    };
    // A line ends only at CR LF. The combos are set only when both the depth and delay lines
    // exist. A file of n lines gives n − 3 captions, or none when n is below 4.
    const Case cases[] = {
        {"", 0, false, false, false, 0},
        {"7", 1, true, false, false, 0},
        {"7\nx\r\n", 1, true, false, false, 0}, // lone LF: one line
        {"7\r\n100", 2, true, true, true, 0},
        {"7\r\n100\r\nnote\r\n", 3, true, true, true, 0},
        {JoinLines(configurationLines(5)), 5, true, true, true, 2},
        {JoinLines(configurationLines(22)), 22, true, true, true, 19},
    };
    for (const auto& c : cases) {
        writeConfiguration(c.content);
        AppState state;
        state.setConfigurationPath(m_path);
        // The old values show which settings the load overwrote.
        state.setDepthSetting("old");
        state.setDelaySetting("old");
        FakeWindow window;
        EXPECT_EQ(LoadConfiguration(state, window), c.lines);
        EXPECT_EQ(state.depthSetting() != "old", c.depth) << c.content;
        EXPECT_EQ(state.delaySetting() != "old", c.delay) << c.content;
        EXPECT_EQ(window.callsOf("combo").size(), c.combos ? 2u : 0u) << c.content;
        EXPECT_EQ(window.callsOf("caption").size(), static_cast<size_t>(c.captions)) << c.content;
    }
}

TEST_F(ConfigurationTest, BlankTwentyThirdLineGivesAnEmptyCaption) {
    writeConfiguration(JoinLines(configurationLines(22)) + "\r\n");
    EXPECT_EQ(LoadConfiguration(m_state, m_window), 23);
    EXPECT_EQ(m_window.callsOf("caption").size(), 20u);
    EXPECT_EQ(m_window.caption(20), "");
}

TEST_F(ConfigurationTest, RewriteKeepsEveryOtherLineByteForByte) {
    LineList lines = configurationLines(25);
    lines[2] = "";            // an empty line 3
    lines[23] = "\xB0 extra"; // lines after 23
    Text content = JoinLines(lines);
    content.resize(content.size() - 2); // no final CR LF
    writeConfiguration(content);

    EXPECT_TRUE(RewriteConfigurationLine(m_state, m_window, 2, 7000));
    lines[1] = "7000";
    EXPECT_EQ(readFileBytes(m_path), JoinLines(lines));
    EXPECT_EQ(m_state.delaySetting(), "7000");
    EXPECT_EQ(m_window.comboText(Combo::Delay), "7000");
}

TEST_F(ConfigurationTest, ComboHandlersRewriteAndReport) {
    writeConfiguration(JoinLines(configurationLines(23)));
    DepthComboSelected(m_state, m_window, "15");
    EXPECT_EQ(SplitLines(readFileBytes(m_path))[0], "15");
    EXPECT_EQ(m_state.depthSetting(), "15");
    EXPECT_EQ(m_window.text(Editor::Status),
              gbk("  当前状态： 种子关键词括展深度 更新为 \"15\" ！"));

    DelayComboSelected(m_state, m_window, "3000");
    EXPECT_EQ(SplitLines(readFileBytes(m_path))[1], "3000");
    EXPECT_EQ(m_window.text(Editor::Status),
              gbk("  当前状态： 和淘宝官方系统链接的延时处理时间 更新为 \"3000\" ！"));
}

TEST_F(ConfigurationTest, PickingADepthAppliesRenamedCategories) {
    LineList lines = configurationLines(23);
    writeConfiguration(JoinLines(lines));
    LoadConfiguration(m_state, m_window);
    // lines[3] is caption 1. It changes on disk after loading, so only a reread during the depth
    // pick can show it.
    lines[3] = gbk("新名字");
    writeConfiguration(JoinLines(lines));
    DepthComboSelected(m_state, m_window, "2");
    EXPECT_EQ(m_window.caption(1), gbk("新名字"));
}

// A value that never reached the file must not be reported as stored; the reload still runs.
TEST_F(ConfigurationTest, FailedRewriteReportsFailure) {
    const Text failure = gbk("  当前状态： 配制文件 保存失败，设置没有更新！");

    writeConfiguration("9");
    DelayComboSelected(m_state, m_window, "3000");
    EXPECT_EQ(m_window.text(Editor::Status), failure);
    EXPECT_EQ(readFileBytes(m_path), "9\r\n");
    EXPECT_EQ(m_state.depthSetting(), "9");

    // While the file is read-only it keeps its bytes and the pick reports failure. The mode is
    // restored afterwards so later writes work.
    writeConfiguration(JoinLines(configurationLines(23)));
    ::chmod(m_path.c_str(), 0444);
    FakeWindow window;
    DepthComboSelected(m_state, window, "4");
    EXPECT_EQ(window.text(Editor::Status), failure);
    EXPECT_EQ(readFileBytes(m_path), JoinLines(configurationLines(23)));
    ::chmod(m_path.c_str(), 0644);

    FileHold hold;
    // While hold is in scope after ReadWholeFile, the pick fails, yet the reload still sets both
    // combos.
    ReadWholeFile(m_path, &hold);
    FakeWindow heldWindow;
    DepthComboSelected(m_state, heldWindow, "4");
    EXPECT_EQ(heldWindow.text(Editor::Status), failure);
    EXPECT_EQ(heldWindow.callsOf("combo").size(), 2u);
}

// A second running copy saves the configuration again and again while this one picks delays:
// no pick may ever leave the file with fewer lines, whatever moment its read falls on.
TEST_F(ConfigurationTest, PicksBesideASecondCopyWritingNeverShortenTheFile) {
    const Text content = JoinLines(configurationLines(23));
    writeConfiguration(content);
    int started[2];
    // The pipe tells the parent when the child has written once, so the race starts from a file
    // that has already been written.
    ASSERT_EQ(::pipe(started), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // The child writes the same 23 lines forever, with pauses of 0 to 40 microseconds to vary
        // where its writes fall. The parent kills and reaps it at the end.
        for (unsigned i = 0;; ++i) {
            WriteWholeFile(m_path, content);
            if (i == 0)
                (void)!::write(started[1], "s", 1);
            ::usleep(i % 5 * 10);
        }
    }
    char byte = 0;
    ASSERT_EQ(::read(started[0], &byte, 1), 1);
    ::close(started[0]);
    ::close(started[1]);
    int stored = 0;
    int shortened = 0;
    for (int i = 0; i < 2000; ++i) {
        FakeWindow window;
        // Some rewrites may fail against the other writer, and a stored count above zero is
        // enough. Every read afterwards must still show 23 lines.
        stored += RewriteConfigurationLine(m_state, window, 2, 1000 + i) ? 1 : 0;
        if (SplitLines(readFileBytes(m_path)).size() != 23)
            ++shortened;
    }
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    EXPECT_EQ(shortened, 0);
    EXPECT_GT(stored, 0);
}

TEST_F(ConfigurationTest, DefaultConfigurationOnlyWhenMissing) {
    ASSERT_TRUE(writeDefaultConfigurationIfMissing(m_path));
    const LineList lines = SplitLines(readFileBytes(m_path));
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], "2000");
    EXPECT_EQ(lines[3], gbk("分类1"));
    EXPECT_EQ(lines[22], gbk("分类20"));

    writeConfiguration("5\r\n");
    // An existing file is left as it is and the call still returns true. A path whose directory is
    // missing returns false.
    EXPECT_TRUE(writeDefaultConfigurationIfMissing(m_path));
    EXPECT_EQ(readFileBytes(m_path), "5\r\n");
    EXPECT_FALSE(writeDefaultConfigurationIfMissing(m_dir.file("nowhere/tarnis.txt")));
}

} // namespace
} // namespace lanzhou
