// The results editor keeps its GBK text by patching the lines each document change touches; these
// tests hold it, and the result file, to a full re-encode of the document after every change.
#include "AppFixture.h"
#include "QtText.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <random>
#include <sys/stat.h>

namespace lanzhou::test {
namespace {

class EditorMirrorTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        put("data/tarnis.txt", fixtureConfiguration());
    }

    // The editor's text as a full re-encode of its document gives it.
    Text truth() const { return fromEditorText(resultsEditor()->document()->toRawText()); }

    QTextCursor cursorAt(int position) const {
        QTextCursor cursor(resultsEditor()->document());
        cursor.setPosition(position);
        return cursor;
    }
};

// Pieces that stress the line bookkeeping: CR and LF alone and together, the Unicode line and
// paragraph separators, a character outside the BMP, a byte that is no GBK, a lone surrogate.
const QString kPieces[] = {
    QStringLiteral("a"),         QString::fromUtf8("词"), QStringLiteral("\r"),
    QStringLiteral("\n"),        QStringLiteral("\r\n"),  QString(QChar(0x2028)),
    QString(QChar(0x2029)),      QString::fromUtf8("😀"),  toEditorText("\x81"),
    toEditorText("\r"),          toEditorText("\n"),      QString(QChar(0xD800)),
    QString::fromUtf8("关键词"), QStringLiteral("xyz"),
};

const char* const kBytePieces[] = {"k", "\xB4\xCA", "\r", "\n", "\r\n", "\x81", "\xFF", "\x81\x30"};

TEST_F(EditorMirrorTest, TrickyEditsKeepTheFileEqualToTheEditor) {
    put("data/jg-1.txt", "ab\r\ncd\r\nx\ry\nz\r\n\x81\xFF\r\n" + gbk("结果"));
    start();
    KeywordEditor* editor = resultsEditor();
    editor->setFocus();
    const struct {
        const char* what;
        std::function<void()> edit;
    } table[] = {
        {"Shift+Enter puts a line separator inside a block",
         [&] {
             editor->setTextCursor(cursorAt(1));
             QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
         }},
        {"Backspace joins two blocks",
         [&] {
             editor->setTextCursor(cursorAt(editor->document()->findBlockByNumber(2).position()));
             QTest::keyClick(editor, Qt::Key_Backspace);
         }},
        {"the character between a lone CR and a lone LF goes",
         [&] {
             const QTextBlock block = editor->document()->findBlockByNumber(1);
             const int y = block.text().indexOf(QChar(u'y'));
             ASSERT_GE(y, 0);
             QTextCursor cursor = cursorAt(block.position() + y);
             cursor.deleteChar();
         }},
        {"a surrogate pair split by a cursor",
         [&] {
             QTextCursor cursor = cursorAt(0);
             cursor.insertText(QString::fromUtf8("😀"));
             cursorAt(1).insertText(QStringLiteral("|"));
         }},
        {"everything selected and replaced by lines",
         [&] {
             editor->selectAll();
             editor->insertPlainText(QStringLiteral("one\ntwo\r\nthree\rfour"));
         }},
        {"undo", [&] { editor->undo(); }},
        {"redo", [&] { editor->redo(); }},
        {"a user edit while appends wait for the widget",
         [&] {
             editor->appendGbkText("w1\r\nw2\r", true);
             editor->appendGbkText("\nw3", true);
             cursorAt(2).insertText(QStringLiteral("E\n"));
             editor->flushAppends();
         }},
        {"the last block emptied",
         [&] {
             QTextCursor cursor(editor->document());
             cursor.movePosition(QTextCursor::End);
             cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
             cursor.removeSelectedText();
         }},
    };
    for (const auto& row : table) {
        const int before = editor->changeCount();
        row.edit();
        EXPECT_GT(editor->changeCount(), before) << row.what;
        ASSERT_EQ(editor->gbkText(), truth()) << row.what;
        ASSERT_EQ(bytesOf("data/jg-1.txt"), truth()) << row.what;
    }
}

// When the widest line laid out so far gets narrower, the layout measures every line again (a
// layout object each, hundreds of MB at millions of lines) unless the width it remembers is the
// whole text width, out of reach of any wrapped line, after every load.
TEST_F(EditorMirrorTest, ShorteningTheWidestLineMeasuresNoOtherLine) {
    Text lines;
    for (int i = 0; i < 3000; ++i)
        lines += gbk("词") + std::to_string(i % 7) + "\r\n";
    put("data/jg-1.txt", lines);
    start();
    KeywordEditor* editor = resultsEditor();
    editor->setFocus();
    auto widest = [&] { return editor->document()->documentLayout()->documentSize().width(); };
    const qreal whole = editor->viewport()->width();
    for (int load = 0; load < 2; ++load) {
        QCoreApplication::processEvents();
        EXPECT_EQ(widest(), whole) << "load " << load;
        editor->setTextCursor(cursorAt(editor->document()->findBlockByNumber(5).position()));
        QTest::keyClicks(editor, "wwwwwwwwww");
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(editor, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        EXPECT_EQ(widest(), whole) << "load " << load;
        EXPECT_EQ(bytesOf("data/jg-1.txt"), lines);
        m_window->setText(Editor::Results, lines);
    }
}

// Thousands of random edits of every kind, each checked against a full re-encode.
TEST_F(EditorMirrorTest, RandomEditsKeepTheFileEqualToTheEditor) {
    std::mt19937 random(20240611);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    auto randomQText = [&](size_t most) {
        QString text;
        for (size_t i = pick(most + 1); i > 0; --i)
            text += kPieces[pick(std::size(kPieces))];
        return text;
    };
    auto randomBytes = [&](size_t most) {
        Text bytes;
        for (size_t i = pick(most + 1); i > 0; --i)
            bytes += kBytePieces[pick(std::size(kBytePieces))];
        return bytes;
    };
    Text initial;
    for (int line = 0; line < 1500; ++line)
        initial += randomBytes(4) + gbk("关键词") + "\r\n";
    put("data/jg-1.txt", initial);
    start();
    KeywordEditor* editor = resultsEditor();
    editor->setFocus();
    ASSERT_EQ(editor->gbkText(), initial);

    const std::string file = m_dir.file("data/jg-1.txt");
    bool refuseNext = false;
    bool lastRefused = false;
    for (int step = 0; step < 3000; ++step) {
        QTextDocument* doc = editor->document();
        const int length = doc->characterCount() - 1;
        const int a = static_cast<int>(pick(static_cast<size_t>(length) + 1));
        const int b = std::min(length, a + static_cast<int>(pick(40)));
        const Text fileBefore = bytesOf("data/jg-1.txt");
        const bool refused = refuseNext;
        const bool afterRefusal = lastRefused;
        refuseNext = false;
        lastRefused = refused;
        if (refused)
            ::chmod(file.c_str(), 0444);
        std::string what;
        // A refused save, and the one after it that must write the whole truth, come from real
        // changes.
        switch (refused || afterRefusal ? pick(2) : pick(12)) {
        case 0:
            what = "insert";
            cursorAt(a).insertText(QStringLiteral("x") + randomQText(3));
            break;
        case 1: {
            what = "replace";
            QTextCursor cursor = cursorAt(a);
            cursor.setPosition(b, QTextCursor::KeepAnchor);
            cursor.insertText(QStringLiteral("y") + randomQText(4));
            break;
        }
        case 2: {
            what = "delete";
            QTextCursor cursor = cursorAt(a);
            cursor.setPosition(b, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            break;
        }
        case 3: {
            what = "multi-line paste";
            QTextCursor cursor = cursorAt(a);
            cursor.setPosition(b, QTextCursor::KeepAnchor);
            editor->setTextCursor(cursor);
            editor->insertPlainText(randomQText(6) + QStringLiteral("\n") + randomQText(6) +
                                    QStringLiteral("\r\n") + randomQText(3));
            break;
        }
        case 4: {
            what = "keys";
            editor->setTextCursor(cursorAt(a));
            const Qt::Key keys[] = {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return, Qt::Key_Q};
            const Qt::Key key = keys[pick(std::size(keys))];
            QTest::keyClick(editor, key, pick(4) == 0 ? Qt::ShiftModifier : Qt::NoModifier);
            break;
        }
        case 5:
            what = "undo";
            editor->undo();
            break;
        case 6:
            what = "redo";
            editor->redo();
            break;
        case 7:
        case 8:
            what = "append";
            m_window->appendText(Editor::Results, randomBytes(5));
            break;
        case 9:
            what = "set";
            if (pick(20) == 0) {
                Text text;
                for (int line = 0; line < 200; ++line)
                    text += randomBytes(3) + "\r\n";
                m_window->setText(Editor::Results, text);
            }
            break;
        case 10: {
            what = "drop";
            QMimeData data;
            data.setText(randomQText(5) + QStringLiteral("\n") + randomQText(3));
            const QPoint at(static_cast<int>(pick(150)), static_cast<int>(pick(300)));
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(editor->viewport(), &enter);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            drop.setDropAction(Qt::CopyAction);
            const int before = editor->changeCount();
            QCoreApplication::sendEvent(editor->viewport(), &drop);
            ASSERT_EQ(editor->changeCount(), before + 1) << "step " << step << ": the drop";
            break;
        }
        default:
            what = "refuse the next save";
            refuseNext = true;
            break;
        }
        if (refused)
            ::chmod(file.c_str(), 0644);
        ASSERT_EQ(editor->gbkText(), truth()) << "step " << step << ": " << what;
        if (refused)
            ASSERT_EQ(bytesOf("data/jg-1.txt"), fileBefore) << "step " << step << ": " << what;
        else
            ASSERT_EQ(bytesOf("data/jg-1.txt"), editor->gbkText())
                << "step " << step << ": " << what;
    }
    EXPECT_FALSE(m_boxes.empty()); // the refused saves were reported
}

} // namespace
} // namespace lanzhou::test
