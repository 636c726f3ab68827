#include "AppFixture.h"
#include "ForeignWriter.h"
#include "LinkStrip.h"
#include "QtText.h"
#include "StandinServer.h"
#include "Storage.h"
#include "Termination.h"
#include "TipProvider.h"
#include "Worker.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWheelEvent>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace lanzhou::test {
namespace {

// The status text after a successful seed save; status() returns GBK bytes, so tests compare it
// with gbk(kSaved).
const char* const kSaved = "  当前状态： 更新并保存了 种子关键词！";

// Seeds with two-byte characters, bytes that are no GBK at all, a lone LF and a lone CR: all of
// them must come back byte for byte.
const std::string kSeeds = gbk("苹果\r\n香蕉") + "\xFF\x80\r\nx\ny\rz\r\n";
// Two GBK lines, each ending in CR LF; the append tests expect these bytes followed by what they
// appended.
const std::string kResults = gbk("结果一\r\n结果二\r\n");

// Every test starts from a valid configuration and category 1's seed and result files; tests that
// need another category put its files before start().
class MainWindowTest : public AppFixture {
protected:
    // The base setup runs first, then the three files are written so that start() finds category 1
    // complete.
    void SetUp() override {
        AppFixture::SetUp();
        put("data/tarnis.txt", fixtureConfiguration());
        put("data/zz-1.txt", kSeeds);
        put("data/jg-1.txt", kResults);
    }
};

// Loading must read without writing: all three files keep their bytes, no box appears and the
// status shows the saved message.
TEST_F(MainWindowTest, StartUpShowsEverythingAndLeavesTheFilesAlone) {
    start();
    EXPECT_EQ(seedEditor()->gbkText(), kSeeds);
    EXPECT_EQ(resultsEditor()->gbkText(), kResults);
    EXPECT_EQ(find<QComboBox>("层次组合框")->currentText(), "2");
    EXPECT_EQ(find<QComboBox>("延时组合框")->currentText(), "3000");
    // The depth combo shows "2" while no item is current, so its text is set without selecting a
    // list item.
    EXPECT_EQ(find<QComboBox>("层次组合框")->currentIndex(), -1);
    // Object names are 分类N converted from GBK to UTF-8, while the visible text comes from the
    // configuration as 类别N; only button 1 starts checked.
    for (int n = 1; n <= 20; ++n) {
        const std::string name = gbkToUtf8(gbk("分类") + IntToText(n));
        auto* button = find<QRadioButton>(name.c_str());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(fromQString(button->text()), gbk("类别") + IntToText(n));
        EXPECT_EQ(button->isChecked(), n == 1);
    }
    EXPECT_EQ(status(), gbk(kSaved));
    EXPECT_EQ(bytesOf("data/tarnis.txt"), fixtureConfiguration());
    EXPECT_EQ(bytesOf("data/zz-1.txt"), kSeeds);
    EXPECT_EQ(bytesOf("data/jg-1.txt"), kResults);
    EXPECT_TRUE(m_boxes.empty());
    // At start the seed path is the absolute one under the temporary folder; after a category
    // click (as checked further down) it is the relative data path.
    EXPECT_EQ(m_state->seedPath(), m_dir.file("data/zz-1.txt"));
}

// Minimum size equal to maximum size and no maximize button: the window has one fixed size.
TEST_F(MainWindowTest, LayoutFollowsTheDesign) {
    start();
    EXPECT_EQ(m_window->size(), QSize(MainClientWidth, MainClientHeight));
    EXPECT_EQ(m_window->minimumSize(), m_window->maximumSize());
    EXPECT_FALSE(m_window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(m_window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(m_window->windowTitle(), QString::fromUtf8(" 澜舟 工具 -- 青禾 V1.3"));
    const struct {
        const char* name;
        QRect place;
        const char* parent;
    } table[] = {
        {"分组框1", {2, 6, 208, 350}, "主窗口"},
        {"关键词编辑框", {3, 16, 202, 331}, "分组框1"},
        {"一级结果框", {3, 16, 218, 421}, "分组框2"},
        {"层次组合框", {98, 23, 49, 20}, "分组框3"},
        {"分类1", {4, 79, 68, 18}, "分组框3"},
        {"分类2", {76, 79, 68, 18}, "分组框3"},
        {"分类20", {76, 259, 68, 18}, "分组框3"},
        {"软件配置", {4, 289, 68, 24}, "分组框3"},
        {"去除重复", {4, 320, 68, 24}, "分组框3"},
        {"开始抓取", {292, 326, 68, 24}, "主窗口"},
        {"简单超文本框", {8, 65, 346, 16}, "分组框4"},
        {"当前状态", {-2, 449, 598, 18}, "主窗口"},
    };
    // Each row checks geometry relative to the parent and that parent's object name, so a widget
    // moved to another group box fails even with the same rectangle.
    for (const auto& row : table) {
        QWidget* widget = find<QWidget>(row.name);
        ASSERT_NE(widget, nullptr) << row.name;
        EXPECT_EQ(widget->geometry(), row.place) << row.name;
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromUtf8(row.parent)) << row.name;
    }
    // The crawl button uses a 12-pixel font.
    EXPECT_EQ(find<QPushButton>("开始抓取")->font().pixelSize(), 12);
}

// A row with an empty tip expects the control to have no tip at all.
TEST_F(MainWindowTest, TipsAndLinks) {
    start();
    const struct {
        const char* control;
        const char* tip;
    } table[] = {
        {"层次标签", "一般情况下选择1-2层即可抓取很多了！"},
        {"延时标签",
         "这是和搜搜官方系统网站的 链接延时设置\n\n1000=1秒，一般的网速 2-5秒比较合适！"},
        {"结果提纯", "分析抓取到的结果\n\n未包含种子关键词的将被过虑删除！"},
        {"一级结果框", "鼠标左键双击，即可复制内容！"},
        {"简单超文本框", "点击下载更多实用软件！"},
        {"层次组合框", ""},
    };
    for (const auto& row : table)
        EXPECT_EQ(m_window->tips()->tipFor(find<QWidget>(row.control)), QString::fromUtf8(row.tip))
            << row.control;
    auto* strip = find<LinkStrip>("简单超文本框");
    ASSERT_EQ(strip->links().size(), 5);
    // Clicking link 1 goes to m_opened instead of a browser; its address must be the strip's own
    // and a local file.
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->linkRect(1).center());
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0], strip->links()[1].address);
    EXPECT_TRUE(m_opened[0].isLocalFile());
}

// Category 3's result file ends in a lone 0x81 byte; it must come back exactly and neither file
// may be rewritten by the load.
TEST_F(MainWindowTest, ChoosingACategoryLoadsWithoutRewriting) {
    put("data/zz-3.txt", gbk("三号种子\r\n"));
    put("data/jg-3.txt", gbk("三号结果\r\n") + "\x81");
    start();
    find<QRadioButton>("分类3")->click();
    EXPECT_EQ(seedEditor()->gbkText(), gbk("三号种子\r\n"));
    EXPECT_EQ(resultsEditor()->gbkText(), gbk("三号结果\r\n") + "\x81");
    EXPECT_EQ(bytesOf("data/zz-3.txt"), gbk("三号种子\r\n"));
    EXPECT_EQ(bytesOf("data/jg-3.txt"), gbk("三号结果\r\n") + "\x81");
    EXPECT_EQ(status(), gbk(kSaved));
    EXPECT_EQ(m_state->seedPath(), "data/zz-3.txt");

    // A missing category is created empty; clicking the current one again reloads it.
    find<QRadioButton>("分类5")->click();
    // A missing category's files are created empty; the second click reloads from disk, so the
    // "new" written by put shows up.
    EXPECT_TRUE(fileExists(m_dir.file("data/zz-5.txt")));
    EXPECT_EQ(bytesOf("data/zz-5.txt"), "");
    EXPECT_EQ(bytesOf("data/jg-5.txt"), "");
    put("data/zz-5.txt", "new");
    find<QRadioButton>("分类5")->click();
    EXPECT_EQ(seedEditor()->gbkText(), "new");
}

// Every key saves the whole editor: "q" gives kSeeds plus "q", and Return then adds CR LF.
TEST_F(MainWindowTest, TypingSavesTheWholeEditorByteForByte) {
    start();
    seedEditor()->setFocus();
    seedEditor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(seedEditor(), "q");
    EXPECT_EQ(bytesOf("data/zz-1.txt"), kSeeds + "q");
    QTest::keyClick(seedEditor(), Qt::Key_Return);
    EXPECT_EQ(bytesOf("data/zz-1.txt"), kSeeds + "q\r\n");

    // The status is set to "typed" first so the check below proves the results save did not touch
    // it.
    find<QLineEdit>("当前状态")->setText(QStringLiteral("typed"));
    resultsEditor()->setFocus();
    resultsEditor()->moveCursor(QTextCursor::Start);
    QTest::keyClicks(resultsEditor(), "A");
    EXPECT_EQ(bytesOf("data/jg-1.txt"), "A" + kResults);
    EXPECT_EQ(status(), "typed"); // the results editor's save leaves the status line alone
}

// changeCount counts the editor's change handling. Rows run in order against one editor, so each
// row's expected bytes build on the previous row's.
TEST_F(MainWindowTest, TextChangedRunsOncePerChange) {
    start();
    KeywordEditor* editor = resultsEditor();
    const Text appended = "a\r\nb\r\nc\r\n";
    const struct {
        const char* what;
        std::function<void()> change;
        int runs;
        Text saved;
    } table[] = {
        {"set to the same text", [&] { m_window->setText(Editor::Results, kResults); }, 1,
         kResults},
        {"set empty on empty",
         [&] {
             // Two sets of empty text count two runs even though nothing changes, just as setting
             // kResults again counts one.
             m_window->setText(Editor::Results, "");
             m_window->setText(Editor::Results, "");
         },
         2, ""},
        {"three appends",
         [&] {
             // Three appends count three runs and replace the file with "a\r\nb\r\nc\r\n", because
             // the set above left it empty.
             for (const char* keyword : {"a\r\n", "b\r\n", "c\r\n"})
                 m_window->appendText(Editor::Results, keyword);
         },
         3, appended},
        {"three keys", [&] { QTest::keyClicks(editor, "xyz"); }, 3, appended + "xyz"},
        {"paste", [&] { editor->insertPlainText(QStringLiteral("pasted")); }, 1,
         appended + "xyzpasted"},
        {"undo", [&] { editor->undo(); }, 1, appended},
        {"preedit only",
         [&] {
             // Preedit text is not committed, so it counts no run and the file stays as the
             // previous row left it.
             QInputMethodEvent preedit(QString::fromUtf8("zhong"), {});
             QCoreApplication::sendEvent(editor, &preedit);
             QInputMethodEvent more(QString::fromUtf8("zhongw"), {});
             QCoreApplication::sendEvent(editor, &more);
         },
         0, appended},
        {"commit",
         [&] {
             // The committed 中文 is saved as its GBK bytes after the earlier text.
             QInputMethodEvent commit;
             commit.setCommitString(QString::fromUtf8("中文"));
             QCoreApplication::sendEvent(editor, &commit);
         },
         1, appended + gbk("中文")},
    };
    editor->setFocus();
    // One undo is expected to take back both the typed xyz and the paste, leaving the three
    // appends.
    for (const auto& row : table) {
        const int before = editor->changeCount();
        row.change();
        EXPECT_EQ(editor->changeCount() - before, row.runs) << row.what;
        EXPECT_EQ(bytesOf("data/jg-1.txt"), row.saved) << row.what;
        EXPECT_EQ(editor->gbkText(), row.saved) << row.what;
    }
}

// 200 appends from a non-GUI thread must each be a separate change, saved in order, with 200 runs
// counted.
TEST_F(MainWindowTest, WorkerAppendsAreSavedOneByOneInOrder) {
    start();
    m_window->setText(Editor::Results, "");
    const int before = resultsEditor()->changeCount();
    std::string seenByWorker;
    std::atomic<bool> read{false};
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i)
            m_window->appendText(Editor::Results, "k" + std::to_string(i) + "\r\n");
        m_window->setText(Editor::Status, "  done");
        // A read sees every earlier append.
        seenByWorker = m_window->readText(Editor::Results);
        read = true;
    });
    // The GUI thread waits until the worker's read has returned before joining it.
    ASSERT_TRUE(waitFor([&] { return read.load(); }));
    worker.join();
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += "k" + std::to_string(i) + "\r\n";
    EXPECT_EQ(seenByWorker, expected);
    EXPECT_EQ(resultsEditor()->gbkText(), expected);
    EXPECT_EQ(resultsEditor()->changeCount() - before, 200);
    EXPECT_EQ(bytesOf("data/jg-1.txt"), expected);
    EXPECT_EQ(status(), "  done");
}

// An append after another program rewrote the file writes the editor's whole text. The foreign
// line vanishes, and kResults, one and two remain.
TEST_F(MainWindowTest, AppendsFollowTheFileWhenSomeoneElseChangedIt) {
    start();
    m_window->appendText(Editor::Results, "one\r\n");
    // Another program rewrote the file meanwhile: the next save must not just add a tail to it.
    put("data/jg-1.txt", "foreign content that is longer\r\n");
    m_window->appendText(Editor::Results, "two\r\n");
    EXPECT_EQ(bytesOf("data/jg-1.txt"), kResults + "one\r\ntwo\r\n");
}

// With held boxes, a box from a worker stays open until its dismissal is called, and the worker's
// showMessage does not return before that.
TEST_F(MainWindowTest, WorkerBoxLeavesTheWindowUsableAndWaits) {
    m_holdWorkerBoxes = true;
    start();
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        m_window->showMessage("done", "title", MessageButtons::Ok);
        returned = true;
    });
    ASSERT_TRUE(waitFor([&] { return m_boxes.size() == 1; }));
    // The worker's box is not modal, so the category click below must still work while the worker
    // waits.
    EXPECT_FALSE(m_boxes[0].modal);
    // The user keeps working while the worker waits for its box.
    find<QRadioButton>("分类2")->click();
    EXPECT_EQ(m_state->seedPath(), "data/zz-2.txt");
    EXPECT_FALSE(returned);
    m_pendingDismissals[0]();
    worker.join();
    EXPECT_TRUE(returned);
}

TEST_F(MainWindowTest, EscClosesAndOpensThePage) {
    // Each focus target gets a fresh window and state, so the closed count and m_opened start from
    // zero.
    for (const char* focus : {"关键词编辑框", "当前状态", "层次组合框"}) {
        delete m_window;
        delete m_state;
        m_opened.clear();
        start();
        int closed = 0;
        QObject::connect(m_window, &MainWindow::closed, [&] { ++closed; });
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
        QWidget* target = find<QWidget>(focus);
        target->setFocus();
        // Shift+Esc is not the close key.
        QTest::keyClick(target, Qt::Key_Escape, Qt::ShiftModifier);
        EXPECT_TRUE(m_window->isVisible()) << focus;
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(m_window->isVisible()) << focus;
        // After Esc has closed the window, another close must neither emit closed again nor open a
        // second page.
        m_window->close(); // a second close request opens nothing more
        EXPECT_EQ(closed, 1) << focus;
        ASSERT_EQ(m_opened.size(), 1u) << focus;
        EXPECT_TRUE(m_opened[0].isLocalFile());
        // The page opened on close is the help about.html.
        EXPECT_TRUE(m_opened[0].toString().endsWith(QStringLiteral("/help/about.html")));
    }
}

// A logout or Ctrl+C closes the window through its ordinary close, but opens no page.
TEST_F(MainWindowTest, TerminationSignalsCloseWithoutOpeningThePage) {
    start();
    int closed = 0;
    QObject::connect(m_window, &MainWindow::closed, [&] { ++closed; });
    // The installed handlers call closeForSignal, which closes like an ordinary close but must
    // open no page.
    ASSERT_TRUE(closeOnTerminationSignals(m_window, [this] { m_window->closeForSignal(); }));
    ::raise(SIGTERM);
    EXPECT_TRUE(waitFor([&] { return closed == 1; }));
    // Default handlers come back so later tests are not closed by these signals.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::signal(signal, SIG_DFL);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(m_opened.empty());
}

// While a box raised by a failed save is open, what workers queue is still shown and saved.
TEST_F(MainWindowTest, WorkersChangesGoOnWhileASaveFailureBoxIsOpen) {
    // The result file is read-only, so the first append's save fails and raises a modal box.
    start();
    ::chmod(m_dir.file("data/jg-1.txt").c_str(), 0444);
    const std::string all = kResults + "a\r\nb\r\nc\r\n";
    bool caughtUp = false;
    // Runs while the modal box is open: the file is made writable, a worker appends b and c, and
    // the file must catch up to all within 5 seconds.
    m_whileModalBoxOpen = [&] {
        // The user makes the file writable again while the box is open.
        ::chmod(m_dir.file("data/jg-1.txt").c_str(), 0644);
        std::thread worker([&] {
            m_window->appendText(Editor::Results, "b\r\n");
            m_window->appendText(Editor::Results, "c\r\n");
        });
        worker.join();
        caughtUp = waitFor([&] { return bytesOf("data/jg-1.txt") == all; }, 5);
        // The widget's document must already show all three appends while the box is still open.
        EXPECT_EQ(fromEditorText(resultsEditor()->document()->toRawText()), all);
    };
    std::thread worker([&] { m_window->appendText(Editor::Results, "a\r\n"); });
    worker.join();
    ASSERT_TRUE(waitFor([&] { return !m_boxes.empty(); }));
    EXPECT_EQ(fromQString(m_boxes[0].title), gbk("保存失败"));
    EXPECT_TRUE(caughtUp);
    EXPECT_EQ(bytesOf("data/jg-1.txt"), all);
}

// The last saves, after the window has gone, report a failure on standard error, not in a box.
TEST_F(MainWindowTest, FailedFinalSaveIsReportedOnStandardError) {
    // A save that fails after the window has closed is reported on standard error as "lanzhou:
    // cannot save <path>: <strerror>". No box appears, the editor keeps the late line and the file
    // keeps kResults.
    start();
    ::chmod(m_dir.file("data/jg-1.txt").c_str(), 0444);
    std::thread worker([&] { m_window->appendText(Editor::Results, "late\r\n"); });
    worker.join();
    m_window->close();
    testing::internal::CaptureStderr();
    m_window->shutDown();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(resultsEditor()->gbkText(), kResults + "late\r\n");
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(said, "lanzhou: cannot save " + m_dir.file("data/jg-1.txt") + ": " +
                        std::strerror(EACCES) + "\n");
    EXPECT_EQ(bytesOf("data/jg-1.txt"), kResults);
}

// Rows cover both editors with a working and a failing clipboard; a press shows the double-click
// hint in the status before any double-click.
TEST_F(MainWindowTest, DoubleClickCopiesAfterTheHint) {
    const struct {
        const char* editor;
        bool works;
        const char* title;
        const char* status;
        std::string copied;
    } table[] = {
        {"关键词编辑框", true, "剪切关键词成功！", "  当前状态： 剪切 种子关键词到剪切版 成功！",
         kSeeds},
        {"一级结果框", true, "剪切关键词成功！", "  当前状态： 剪切 括展关键词到剪切版 成功！",
         kResults},
        {"关键词编辑框", false, "没有剪切成功！", "  当前状态： 剪切 种子键词到剪切版 失败！", ""},
        {"一级结果框", false, "没有剪切成功！", "  当前状态： 剪切 括展关键词到剪切版 失败！", ""},
    };
    start();
    for (const auto& row : table) {
        m_boxes.clear();
        m_clipboard.clear();
        m_clipboardWorks = row.works;
        auto* editor = find<KeywordEditor>(row.editor);
        QTest::mousePress(editor->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_NE(status().find(gbk("双击此处")), std::string::npos) << row.editor;
        QTest::mouseRelease(editor->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseDClick(editor->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_EQ(m_boxes.size(), 1u) << row.editor;
        EXPECT_TRUE(m_boxes[0].modal);
        EXPECT_EQ(fromQString(m_boxes[0].title), gbk(row.title));
        EXPECT_EQ(status(), gbk(row.status));
        // Only a working clipboard gets the copy, which is the editor's whole text; a failing one
        // still gets its own modal box and status.
        if (row.works) {
            ASSERT_EQ(m_clipboard.size(), 1u);
            EXPECT_EQ(fromQString(m_clipboard[0]), row.copied);
        }
    }
}

// A read-only result file at start fails one save and raises one box naming the file. Later
// appends and sets fail silently, so the box count stays 1 and the file keeps kResults.
TEST_F(MainWindowTest, FailedSavesAreReportedOncePerFile) {
    ::chmod(m_dir.file("data/jg-1.txt").c_str(), 0444);
    start();
    // Loading a read-only result file reads nothing and cannot save.
    EXPECT_EQ(status(), gbk("  当前状态： 保存 括展关键词 失败！"));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(fromQString(m_boxes[0].title), gbk("保存失败"));
    EXPECT_EQ(fromQString(m_boxes[0].text),
              gbk("无法保存文件：\r\n") + m_dir.file("data/jg-1.txt") +
                  gbk("\r\n\r\n请检查 data 文件夹是否存在，文件是否只读！"));
    m_window->appendText(Editor::Results, "more\r\n");
    m_window->setText(Editor::Results, "other");
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(bytesOf("data/jg-1.txt"), kResults);

    // The seed file: a missing data folder, then a full disk (a file size limit, which binds
    // root as well) make its saves fail too; the box comes once.
    std::filesystem::remove_all(m_dir.file("data/zz-1.txt"));
    // With the data folder moved away the seed save cannot create its file, and the seed file's
    // first failure raises the second box.
    std::filesystem::rename(m_dir.file("data"), m_dir.file("away"));
    m_window->setText(Editor::Seed, "x");
    std::filesystem::rename(m_dir.file("away"), m_dir.file("data"));
    EXPECT_EQ(status(), gbk("  当前状态： 保存 种子关键词 失败！"));
    EXPECT_EQ(m_boxes.size(), 2u);
    EXPECT_FALSE(fileExists(m_dir.file("data/zz-1.txt")));

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that exceeding the size limit makes the write fail instead of ending
    // the process.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    // The status is cleared so that the failure message below must come from this save.
    m_window->setText(Editor::Status, "");
    // A limit of 1 byte: "xx" needs 2, so the save fails, and no third box appears because the
    // seed file already reported once.
    const rlimit full{1, old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    m_window->setText(Editor::Seed, "xx");
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(status(), gbk("  当前状态： 保存 种子关键词 失败！"));
    EXPECT_EQ(m_boxes.size(), 2u);
    // Neither failed save leaves a seed file behind.
    EXPECT_FALSE(fileExists(m_dir.file("data/zz-1.txt")));

    // With the limit restored, "y" saves and the status returns to the saved message.
    m_window->setText(Editor::Seed, "y");
    EXPECT_EQ(status(), gbk(kSaved));
    EXPECT_EQ(bytesOf("data/zz-1.txt"), "y");
}

// A read-only seed file fails its save at load but its bytes stay kSeeds.
TEST_F(MainWindowTest, ReadOnlySeedFileKeepsItsContent) {
    ::chmod(m_dir.file("data/zz-1.txt").c_str(), 0444);
    start();
    EXPECT_EQ(status(), gbk("  当前状态： 保存 种子关键词 失败！"));
    EXPECT_EQ(bytesOf("data/zz-1.txt"), kSeeds);
    ASSERT_EQ(m_boxes.size(), 1u);
}

// A second running copy is replacing the seed file while this one loads the category: the load
// waits for the new content, and what the user types is saved on top of it.
TEST_F(MainWindowTest, LoadWaitsForAnotherCopyWritingTheFile) {
    // While another copy holds data/zz-3.txt and replaces it after a delay, the category click
    // must wait and load the replacement, not the old seeds.
    put("data/zz-3.txt", gbk("旧种子\r\n"));
    put("data/jg-3.txt", "");
    start();
    {
        ForeignWriter other(m_dir.file("data/zz-3.txt"));
        other.replaceLater(gbk("新种子\r\n"), 300);
        find<QRadioButton>("分类3")->click();
    }
    EXPECT_EQ(seedEditor()->gbkText(), gbk("新种子\r\n"));
    EXPECT_EQ(status(), gbk(kSaved));
    seedEditor()->setFocus();
    seedEditor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(seedEditor(), "x");
    // The typed x is saved on top of the replacement content.
    EXPECT_EQ(bytesOf("data/zz-3.txt"), gbk("新种子\r\n") + "x");
}

// When the other copy keeps the file longer than a read waits, the editor shows nothing it could
// save: its saves are refused and reported until the category is loaded again, even once the
// file is free.
TEST_F(MainWindowTest, AnEditorThatCouldNotReadItsFileNeverSavesOverIt) {
    // The other copy holds the result file longer than the 100 ms read wait, so the editor shows
    // nothing and refuses to save.
    const std::string results = gbk("别人的结果\r\n");
    put("data/jg-3.txt", results);
    put("data/zz-3.txt", "seed\r\n");
    start();
    {
        ForeignWriter other(m_dir.file("data/jg-3.txt"));
        setReadWaitLimit(std::chrono::milliseconds(100));
        find<QRadioButton>("分类3")->click();
        // The wait limit is set back to 3 seconds before the writer is released at the end of the
        // block.
        setReadWaitLimit(std::chrono::seconds(3));
    }
    EXPECT_EQ(seedEditor()->gbkText(), "seed\r\n");
    EXPECT_EQ(resultsEditor()->gbkText(), "");
    EXPECT_EQ(status(), gbk("  当前状态： 保存 括展关键词 失败！"));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(fromQString(m_boxes[0].title), gbk("保存失败"));

    // The status is cleared so the typing and the append must each report the failure again; the
    // file keeps the other copy's results.
    m_window->setText(Editor::Status, "");
    resultsEditor()->setFocus();
    QTest::keyClicks(resultsEditor(), "x");
    m_window->appendText(Editor::Results, "y\r\n");
    EXPECT_EQ(bytesOf("data/jg-3.txt"), results);
    EXPECT_EQ(status(), gbk("  当前状态： 保存 括展关键词 失败！"));

    // Loading the category again, now that the file is free, reads it and lets the next append
    // save on top.
    find<QRadioButton>("分类3")->click();
    EXPECT_EQ(resultsEditor()->gbkText(), results);
    m_window->appendText(Editor::Results, "z\r\n");
    EXPECT_EQ(bytesOf("data/jg-3.txt"), results + "z\r\n");
}

// Without a data folder the first start creates the configuration and empty category 1 files, and
// raises no box.
TEST_F(MainWindowTest, FirstStartAndShortConfiguration) {
    std::filesystem::remove_all(m_dir.file("data"));
    start();
    EXPECT_TRUE(fileExists(m_dir.file("data/tarnis.txt")));
    EXPECT_EQ(bytesOf("data/zz-1.txt"), "");
    EXPECT_EQ(bytesOf("data/jg-1.txt"), "");
    EXPECT_TRUE(m_boxes.empty());
    delete m_window;
    delete m_state;
    m_window = nullptr;

    // A short file is never rewritten; the user is told and the first lines still apply.
    const std::string shortFile = "3\r\n4000\r\nnote\r\n" + gbk("甲") + "\r\n";
    put("data/tarnis.txt", shortFile);
    start();
    EXPECT_EQ(bytesOf("data/tarnis.txt"), shortFile);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(fromQString(m_boxes[0].title), gbk("配制文件的 行数不对！"));
    EXPECT_EQ(fromQString(m_boxes[0].text),
              gbk("配制文件的 正确行数是 23 行！\r\n\r\n现在是 \"4\"行！【看一下是否有空行】"
                  "\r\n\r\n如果你现在重启软件的话，将会产生不可预知的错误，建议您立即重设！"));
    EXPECT_EQ(find<QComboBox>("层次组合框")->currentText(), "3");
    EXPECT_EQ(fromQString(find<QRadioButton>("分类1")->text()), gbk("甲"));
    EXPECT_EQ(find<QRadioButton>("分类2")->text(), QString::fromUtf8("分类2"));
}

// Only picks from the open list change a setting. Typing, Return, arrows, Tab, leaving the field
// and the wheel must leave the configuration file and the state's settings as they were.
TEST_F(MainWindowTest, CombosActOnPicksOnly) {
    start();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    auto* depth = find<QComboBox>("层次组合框");
    auto* delay = find<QComboBox>("延时组合框");
    auto clickInto = [](QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5));
        QApplication::processEvents();
    };
    // Typing an item's text, then Return, the arrow keys, or leaving the field for the seed
    // editor: none of it is a pick.
    depth->lineEdit()->setFocus();
    depth->lineEdit()->selectAll();
    QTest::keyClicks(depth->lineEdit(), "7");
    QTest::keyClick(depth->lineEdit(), Qt::Key_Return);
    QTest::keyClick(depth->lineEdit(), Qt::Key_Down);
    // The typed "7" stays in the field but is never stored, as the settings checks below show.
    EXPECT_EQ(depth->currentText(), "7");
    clickInto(seedEditor()->viewport());
    ASSERT_TRUE(seedEditor()->hasFocus());
    // A typed 5 stays 5 (no completion to 5000), and leaving with Tab stores nothing either.
    delay->lineEdit()->setFocus();
    delay->lineEdit()->selectAll();
    QTest::keyClicks(delay->lineEdit(), "5");
    EXPECT_EQ(delay->currentText(), "5");
    QTest::keyClick(delay->lineEdit(), Qt::Key_Tab);
    EXPECT_FALSE(delay->lineEdit()->hasFocus());
    // The wheel over a combo while the seed editor has the focus.
    clickInto(seedEditor()->viewport());
    // Three wheel notches over the delay combo while the seed editor has focus must not change its
    // typed "5".
    for (const int notch : {-120, 120, -120}) {
        QWheelEvent wheel(QPointF(5, 5), delay->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, notch), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(delay, &wheel);
    }
    EXPECT_EQ(delay->currentText(), "5");
    EXPECT_EQ(bytesOf("data/tarnis.txt"), fixtureConfiguration());
    EXPECT_EQ(m_state->depthSetting(), "2");
    EXPECT_EQ(m_state->delaySetting(), "3000");
    // Picking an item from the open list, twice the same: each pick rewrites and reports.
    auto pick = [](QComboBox* combo, int index) {
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        const QRect place = list->visualRect(list->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
    };
    for (int round = 0; round < 2; ++round) {
        m_window->setText(Editor::Status, "");
        pick(depth, 4);
        EXPECT_EQ(depth->currentText(), "5");
        EXPECT_EQ(SplitLines(bytesOf("data/tarnis.txt"))[0], "5");
        EXPECT_EQ(m_state->depthSetting(), "5");
        EXPECT_EQ(status(), gbk("  当前状态： 种子关键词括展深度 更新为 \"5\" ！")) << round;
    }
    // Delay index 1 is "2000"; the pick rewrites the delay while the note line at index 2 keeps
    // its text.
    pick(find<QComboBox>("延时组合框"), 1);
    EXPECT_EQ(m_state->delaySetting(), "2000");
    EXPECT_EQ(status(), gbk("  当前状态： 和淘宝官方系统链接的延时处理时间 更新为 \"2000\" ！"));
    EXPECT_EQ(SplitLines(bytesOf("data/tarnis.txt"))[2], gbk("说明行"));
}

// The settings button acts on a left press only: Space and a right click do not open the
// configuration.
TEST_F(MainWindowTest, SettingsButtonOpensOnPressNotOnKeys) {
    start();
    auto* button = find<QPushButton>("软件配置");
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(m_configurationOpened, 0);
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(m_configurationOpened, 1);
    QTest::mouseRelease(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::RightButton);
    EXPECT_EQ(m_configurationOpened, 1);
}

// Deduplication keeps the last copy of each line in order: "ab, x, ab, ya, x" (5 lines) becomes
// "ab, ya, x" (3 lines).
TEST_F(MainWindowTest, DedupeAndFilterRunFromTheirButtons) {
    put("data/zz-1.txt", "a\r\n");
    put("data/jg-1.txt", "ab\r\nx\r\nab\r\nya\r\nx\r\n");
    start();
    find<QPushButton>("去除重复")->click();
    ASSERT_TRUE(waitFor([&] { return status().find(gbk("去重复完成")) != std::string::npos; }));
    EXPECT_EQ(resultsEditor()->gbkText(), "ab\r\nya\r\nx\r\n");
    EXPECT_EQ(bytesOf("data/jg-1.txt"), "ab\r\nya\r\nx\r\n");
    EXPECT_EQ(status(), gbk("  现在开始对 5行 关键词进行去重复操作， 去重复完成，现在还有 3 "
                            "个结果关键词！"));
    // Filtering with the seed "a" removes every result that does not contain it, so x goes and
    // "ab, ya" stay.
    find<QPushButton>("结果提纯")->click();
    ASSERT_TRUE(waitFor([&] { return status().find(gbk("提纯完成")) != std::string::npos; }));
    EXPECT_EQ(resultsEditor()->gbkText(), "ab\r\nya\r\n");
    EXPECT_EQ(bytesOf("data/jg-1.txt"), "ab\r\nya\r\n");
}

class CrawlTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(m_server.start());
        const std::string proxy = "http://127.0.0.1:" + std::to_string(m_server.port());
        ::setenv("http_proxy", proxy.c_str(), 1);
        LineList lines = SplitLines(fixtureConfiguration());
        lines[0] = "1";
        lines[1] = "0";
        put("data/tarnis.txt", JoinLines(lines));
        put("data/zz-1.txt", gbk("苹果\r\n香蕉\r\n"));
        // Counted workers, so no test ends while one of them still uses the window.
        setWorkerStarter([](std::function<void()> work) {
            ++s_running;
            std::thread([work = std::move(work)] {
                work();
                --s_running;
            }).detach();
        });
    }
    // The server stops first so workers fail fast; the test waits up to 60 seconds for them before
    // the window is torn down.
    void TearDown() override {
        m_server.stop();
        EXPECT_TRUE(waitFor([] { return s_running == 0; }, 60));
        MainWindowTest::TearDown();
        ::unsetenv("http_proxy");
    }
    standin::StandinServer m_server;
    static inline std::atomic<int> s_running{0};
};

// The expected results are each seed's related keywords, apple's first, in seed order, each line
// ending in CR LF.
TEST_F(CrawlTest, CrawlFillsTheResultsEditorAndFile) {
    m_holdWorkerBoxes = true;
    start();
    find<QPushButton>("开始抓取")->click();
    ASSERT_TRUE(waitFor([&] { return !m_pendingDismissals.empty(); }, 30));
    Text expected;
    for (const char* seed : {"苹果", "香蕉"})
        for (const Text& keyword : standin::RelatedTo(gbk(seed)))
            expected += keyword + "\r\n";
    EXPECT_EQ(resultsEditor()->gbkText(), expected);
    EXPECT_EQ(bytesOf("data/jg-1.txt"), expected);
    // The crawl ends with a completion box, held open until its dismissal is called.
    EXPECT_EQ(fromQString(m_boxes.back().title), gbk("当前抓取工作完成"));
    m_pendingDismissals[0]();
}

// A suggestion service through the proxy, two levels: the results file holds level 1's
// completions, then those of each level-1 keyword, newest batch first.
TEST_F(CrawlTest, SuggestSourceCrawlsTwoLevelsThroughTheProxy) {
    // Depth 2 for this test only, set before start() reads the configuration.
    LineList lines = SplitLines(bytesOf("data/tarnis.txt"));
    lines[0] = "2";
    put("data/tarnis.txt", JoinLines(lines));
    std::string error;
    auto context = std::make_shared<CrawlContext>();
    context->source = MakeSource("suggest:http://suggest.test/suggest/gbk?q={searchTerms}", &error);
    ASSERT_NE(context->source, nullptr) << error;
    m_crawl = context;
    m_holdWorkerBoxes = true;
    start();
    find<QPushButton>("开始抓取")->click();
    ASSERT_TRUE(waitFor([&] { return !m_pendingDismissals.empty(); }, 30));

    const Text apple = gbk("苹果");
    const Text banana = gbk("香蕉");
    // Level 1 holds apple's then banana's completions; level 2 follows banana's keywords first,
    // then apple's.
    Text expected = JoinLines(standin::RelatedTo(apple)) + JoinLines(standin::RelatedTo(banana));
    for (const Text& first : {banana, apple})
        for (const Text& second : standin::RelatedTo(first))
            expected += JoinLines(standin::RelatedTo(second));
    EXPECT_EQ(bytesOf("data/jg-1.txt"), expected);
    EXPECT_EQ(resultsEditor()->gbkText(), expected);
    const auto requests = m_server.requests();
    // Two level-1 requests and six for level 2; the first request line must be the proxy form with
    // the full address.
    ASSERT_EQ(requests.size(), 2u + 6u);
    EXPECT_EQ(requests[0].requestLine,
              "GET http://suggest.test/suggest/gbk?q=%E8%8B%B9%E6%9E%9C HTTP/1.1");
    m_pendingDismissals[0]();
}

// Depth 15 keeps the crawl running, so closing and shutDown happen while workers are still active.
TEST_F(CrawlTest, ClosingDuringACrawlEndsCleanly) {
    LineList lines = SplitLines(bytesOf("data/tarnis.txt"));
    lines[0] = "15";
    put("data/tarnis.txt", JoinLines(lines));
    start();
    find<QPushButton>("开始抓取")->click();
    ASSERT_TRUE(waitFor([&] { return resultsEditor()->changeCount() > 20; }, 30));
    m_window->close();
    m_window->shutDown();
    const Text atExit = resultsEditor()->gbkText();
    // At shutdown the file equals the editor, and the close opened the page once.
    EXPECT_EQ(bytesOf("data/jg-1.txt"), atExit);
    EXPECT_EQ(m_opened.size(), 1u);
    // The workers wind down: nothing they do reaches the editor or the file any more.
    m_server.stop();
    ASSERT_TRUE(waitFor([&] { return s_running == 0; }, 60));
    EXPECT_EQ(resultsEditor()->gbkText(), atExit);
    EXPECT_EQ(bytesOf("data/jg-1.txt"), atExit);
}

// Appends split CR LF pairs across calls. "a\r" then "\nb\r" join into one break, so the text
// holds three CR LF pairs and the document has 4 blocks: a, b\r, \n and c.
TEST_F(MainWindowTest, WidgetAlwaysShowsTheEditorTextAcrossAppends) {
    start();
    const std::vector<Text> appends{"a\r", "\nb\r", "\r", "\n", "\n\r\n", "c"};
    const Text expected = "a\r\nb\r\r\n\n\r\nc";
    auto shown = [&] { return fromEditorText(resultsEditor()->document()->toRawText()); };
    m_window->setText(Editor::Results, "");
    for (const Text& text : appends)
        m_window->appendText(Editor::Results, text);
    EXPECT_EQ(resultsEditor()->gbkText(), expected);
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(resultsEditor()->document()->blockCount(), 4);

    m_window->setText(Editor::Results, "");
    // The same appends from a worker are queued; drainQueuedOps applies them before the checks,
    // which now include the file.
    std::thread worker([&] {
        for (const Text& text : appends)
            m_window->appendText(Editor::Results, text);
    });
    worker.join();
    m_window->drainQueuedOps();
    EXPECT_EQ(resultsEditor()->gbkText(), expected);
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(bytesOf("data/jg-1.txt"), expected);
}

} // namespace
} // namespace lanzhou::test
