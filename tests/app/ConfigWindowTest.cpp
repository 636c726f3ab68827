/*
 * Tests the configuration window against a real file in a temporary data folder, with message
 * boxes recorded instead of shown. Each test opens a window on data/tarnis.txt, edits through
 * simulated keys and checks the file's bytes after each change and the single box shown at the
 * close. That box is a success box when the text has 23 lines, a line-count box with Yes, No and
 * Cancel otherwise, and a failure box with OK when an edit could not be saved. Files held by a
 * read, read-only or kept by another process's write cover the refused saves.
 */
#include "ConfigWindow.h"

#include "Configuration.h"
#include "ForeignWriter.h"
#include "Gbk.h"
#include "QtText.h"
#include "Storage.h"
#include "TempDir.h"
#include "TipProvider.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>

namespace lanzhou {
namespace {

using test::readFileBytes;
using test::TempDir;
using test::writeFileBytes;

struct Box {
    Text text;
    Text title;
    MessageButtons buttons;
};

// The text ends with a two-byte line break, as the backspace case shows by dropping the last two
// bytes.
Text twentyThreeLines() {
    LineList lines{"2", "3000", gbk("说明") + "\xFF\x80"}; // bytes that are not GBK too
    for (int n = 1; n <= 20; ++n)
        lines.push_back(gbk("名称") + IntToText(n));
    return JoinLines(lines);
}

class ConfigWindowTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(m_dir.file("data"));
        m_path = m_dir.file("data/tarnis.txt");
    }
    std::unique_ptr<ConfigWindow> open() {
        auto window = std::make_unique<ConfigWindow>(
            m_path,
            [this](const Text& t, const Text& title, MessageButtons b) {
                m_boxes.push_back({t, title, b});
            },
            nullptr);
        window->show();
        return window;
    }
    // The expected text of the line-count box, with the counted number of lines n put between the
    // quotes.
    Text countBox(int n) const {
        return gbk("配制文件的 正确行数是 23 行！\r\n\r\n现在是 \"") + IntToText(n) +
               gbk("\"行！【看一下是否有空行】\r\n\r\n如果你现在重启软件的话，将会产生不可预知的"
                   "错误，建议您立即重设！");
    }

    TempDir m_dir;
    std::string m_path;
    std::vector<Box> m_boxes;
};

TEST_F(ConfigWindowTest, OpenAndCloseLeavesTheFileUnchanged) {
    writeFileBytes(m_path, twentyThreeLines());
    auto window = open();
    // Twenty-three lines plus the empty part after the final line break give 24 parts.
    EXPECT_EQ(window->editor()->toPlainText().split(u'\n').size(), 24);
    EXPECT_EQ(window->savesDone(), 0);
    window->close();
    // Opening and closing without an edit still shows the success box, but the bytes stay exactly
    // as written.
    EXPECT_EQ(readFileBytes(m_path), twentyThreeLines());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].title, gbk("配制文件保存成功！"));
    EXPECT_EQ(m_boxes[0].text, gbk("配制文件已经保存！\r\n\r\n重启软件即可生效！"));
    EXPECT_EQ(m_boxes[0].buttons, MessageButtons::Ok);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ConfigWindowTest, EditsRewriteTheFileAndTheCountIsCheckedOnClose) {
    const Text file = twentyThreeLines();
    struct Case {
        const char* name;
        std::function<void(QPlainTextEdit*)> edit;
        Text saved;
        int count; // 23 means the success box
    };
    const Case cases[] = {
        {"typing one character",
         [](QPlainTextEdit* e) {
             e->moveCursor(QTextCursor::Start);
             QTest::keyClicks(e, "9");
         },
         "9" + file, 23},
        {"deleting the final line break",
         [](QPlainTextEdit* e) {
             e->moveCursor(QTextCursor::End);
             QTest::keyClick(e, Qt::Key_Backspace);
         },
         file.substr(0, file.size() - 2), 23},
        {"adding a blank line",
         [](QPlainTextEdit* e) {
             e->moveCursor(QTextCursor::Start);
             QTest::keyClick(e, Qt::Key_Return);
         },
         "\r\n" + file, 24},
        {"clearing the editor", [](QPlainTextEdit* e) { e->clear(); }, "", 0},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh file and an empty box list, so exactly one box per close
        // can be checked.
        writeFileBytes(m_path, twentyThreeLines());
        m_boxes.clear();
        auto window = open();
        c.edit(window->editor());
        // Saving happens on the edit itself, before any close.
        EXPECT_GE(window->savesDone(), 1) << c.name;
        EXPECT_EQ(readFileBytes(m_path), c.saved) << c.name;
        QTest::keyClick(window->editor(), Qt::Key_Escape); // Esc runs the same check
        ASSERT_EQ(m_boxes.size(), 1u) << c.name;
        if (c.count == 23) {
            EXPECT_EQ(m_boxes[0].title, gbk("配制文件保存成功！")) << c.name;
        } else {
            EXPECT_EQ(m_boxes[0].title, gbk("配制文件的 行数不对！")) << c.name;
            EXPECT_EQ(m_boxes[0].text, countBox(c.count)) << c.name;
            EXPECT_EQ(m_boxes[0].buttons, MessageButtons::YesNoCancel) << c.name;
        }
        EXPECT_FALSE(window->isVisible()) << c.name;
    }
}

TEST_F(ConfigWindowTest, MissingFileIsCreatedEmptyAndReadOnlyFileKept) {
    auto window = open();
    // Opening a missing file creates it empty; closing then reports a count of 0.
    EXPECT_TRUE(std::filesystem::exists(m_path));
    EXPECT_EQ(readFileBytes(m_path), "");
    window->close();
    EXPECT_EQ(m_boxes.at(0).text, countBox(0));

    writeFileBytes(m_path, twentyThreeLines());
    // For a read-only file the editor shows nothing, and typing leaves the file's bytes alone.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_read);
    auto second = open();
    EXPECT_TRUE(second->editor()->toPlainText().isEmpty());
    QTest::keyClicks(second->editor(), "x");
    EXPECT_EQ(readFileBytes(m_path), twentyThreeLines());
    second->close();

    // Kept by another running copy's write longer than a read waits: the editor shows nothing
    // it could save, so typing never writes over the file, even once the file is free.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
    test::ForeignWriter other(m_path);
    // The wait limit is shortened only around the opening read, so that read gives up while the
    // file is still kept; it is set back to 3 s before the writer lets go.
    setReadWaitLimit(std::chrono::milliseconds(100));
    auto third = open();
    setReadWaitLimit(std::chrono::seconds(3));
    other.release();
    EXPECT_TRUE(third->editor()->toPlainText().isEmpty());
    QTest::keyClicks(third->editor(), "x");
    EXPECT_EQ(readFileBytes(m_path), twentyThreeLines());
}

// Another running copy reads the file (and so holds it) while the user types: that save fails.
TEST_F(ConfigWindowTest, AnEditWhoseSaveFailedIsSavedLaterOrReportedOnClose) {
    const Text file = twentyThreeLines();
    // The edit puts an "x" at the end of the last line, before its final line break.
    const Text edited = file.substr(0, file.size() - 2) + "x\r\n";
    const struct {
        const char* name;
        bool releaseBeforeClose;
        bool typeAgain;
        Text saved;
    } cases[] = {
        {"released, then closed", true, false, edited},
        {"released, then another key", true, true, file.substr(0, file.size() - 2) + "xy\r\n"},
        {"still held at the close", false, false, file},
    };
    for (const auto& c : cases) {
        writeFileBytes(m_path, file);
        m_boxes.clear();
        auto window = open();
        FileHold hold;
        // This hold makes every WriteWholeFile of the file fail, so the save of the typed "x"
        // fails and the window is left with unsaved edits.
        ReadWholeFile(m_path, &hold);
        ASSERT_TRUE(hold.active());
        QTextCursor cursor = window->editor()->textCursor();
        cursor.movePosition(QTextCursor::End);
        // End lands in the empty block after the final line break; PreviousBlock and EndOfBlock
        // bring the cursor to the end of the last text line.
        cursor.movePosition(QTextCursor::PreviousBlock);
        cursor.movePosition(QTextCursor::EndOfBlock);
        window->editor()->setTextCursor(cursor);
        QTest::keyClicks(window->editor(), "x");
        EXPECT_TRUE(window->unsaved()) << c.name;
        EXPECT_EQ(readFileBytes(m_path), file) << c.name;
        if (c.releaseBeforeClose)
            hold.release();
        if (c.typeAgain) {
            // Once the hold is gone, the next key saves the whole text, the earlier "x" included.
            QTest::keyClicks(window->editor(), "y");
            EXPECT_FALSE(window->unsaved()) << c.name;
            EXPECT_EQ(readFileBytes(m_path), c.saved) << c.name;
        }
        // The close saves the pending edit when the file is free again; when it is still held, the
        // file keeps its old bytes and the failure box is shown.
        window->close();
        EXPECT_EQ(readFileBytes(m_path), c.saved) << c.name;
        ASSERT_EQ(m_boxes.size(), 1u) << c.name;
        if (c.releaseBeforeClose) {
            EXPECT_EQ(m_boxes[0].title, gbk("配制文件保存成功！")) << c.name;
        } else {
            EXPECT_EQ(m_boxes[0].title, gbk("配制文件保存失败！")) << c.name;
            EXPECT_EQ(m_boxes[0].text, saveFailedText()) << c.name;
            EXPECT_EQ(m_boxes[0].buttons, MessageButtons::Ok) << c.name;
        }
        EXPECT_FALSE(window->isVisible()) << c.name;
    }

    // A file that could not be read at the opening is never saved over: an edit there is
    // reported as not saved, not as saved.
    writeFileBytes(m_path, file);
    // A file that could not be read at the opening gives no failure box when nothing was typed,
    // but a failure box once something was.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_read);
    m_boxes.clear();
    auto readOnly = open();
    readOnly->close();
    EXPECT_NE(m_boxes.at(0).title, saveFailedTitle()) << "nothing was typed";
    m_boxes.clear();
    readOnly = open();
    QTest::keyClicks(readOnly->editor(), "x");
    readOnly->close();
    EXPECT_EQ(m_boxes.at(0).title, gbk("配制文件保存失败！"));
    EXPECT_EQ(readFileBytes(m_path), file);
}

TEST_F(ConfigWindowTest, ControlsAndTip) {
    writeFileBytes(m_path, twentyThreeLines());
    auto window = open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("软件配置界面"));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    for (const char* name : {"分组框1", "标签1", "标签2", "标签3", "配制编辑框"})
        EXPECT_NE(window->findChild<QWidget*>(QString::fromUtf8(name)), nullptr) << name;
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("标签2"))->parentWidget(), window.get());
    // The editor keeps a fixed position and size inside the window.
    EXPECT_EQ(window->editor()->geometry(), QRect(3, 80, 180, 310));
    EXPECT_EQ(window->tips()->tipFor(window->editor()),
              QStringLiteral("修改后关闭自动保存\n\n千万要随意修改否则程序会出错！"));
    EXPECT_EQ(window->tips()->showTimer().interval(), 600);
    EXPECT_EQ(window->tips()->hideTimer().interval(), 3000);
}

} // namespace
} // namespace lanzhou
