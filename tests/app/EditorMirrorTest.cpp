// The results editor keeps its GBK text by patching the lines each document change touches; these
// tests hold it, and the result file, to a full re-encode of the document after every change.
#include "AppFixture.h"
#include "QtText.h"

#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalBlocker>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <cstring>
#include <iconv.h>
#include <random>
#include <sys/stat.h>

namespace lanzhou::test {
namespace {

// What a file must hold for an editor's document, worked out apart from the editor's own
// encoder: each character through iconv's GB18030, the 128 code points from U+10FE80 as the raw
// bytes 0x80 to 0xFF, and the private characters the editor shows instead of a lone CR or LF,
// the line and paragraph separators and U+FDD0 and U+FDD1 (U+10FD00 plus the low byte) as
// those characters. A block break or a line separator in the document is a CR LF.
class ReferenceEncoder {
public:
    ReferenceEncoder() : m_cd(iconv_open("GB18030", "UTF-32LE")) {}
    ~ReferenceEncoder() { iconv_close(m_cd); }
    ReferenceEncoder(const ReferenceEncoder&) = delete;
    ReferenceEncoder& operator=(const ReferenceEncoder&) = delete;

    Text operator()(const QString& raw) {
        Text out;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char16_t u = raw[i].unicode();
            if (u == u'\n' || u == 0x2028 || u == 0x2029) {
                out += "\r\n";
            } else if (QChar::isHighSurrogate(u) && i + 1 < raw.size() &&
                       raw[i + 1].isLowSurrogate()) {
                out += character(QChar::surrogateToUcs4(u, raw[i + 1].unicode()));
                ++i;
            } else if (QChar::isSurrogate(u)) {
                out += iconvOne(0xFFFD);
            } else {
                out += bmp(u);
            }
        }
        return out;
    }

private:
    Text character(char32_t c) {
        if (c >= 0x10FE80 && c <= 0x10FEFF)
            return Text(1, static_cast<char>(c - 0x10FE00));
        switch (c) {
        case 0x10FD0D:
            return "\r";
        case 0x10FD0A:
            return "\n";
        case 0x10FD28:
            return bmp(0x2028);
        case 0x10FD29:
            return bmp(0x2029);
        case 0x10FDD0:
            return bmp(0xFDD0);
        case 0x10FDD1:
            return bmp(0xFDD1);
        default:
            return iconvOne(c);
        }
    }
    const Text& bmp(char16_t c) {
        Text& bytes = m_bmp[c];
        if (bytes.empty())
            bytes = iconvOne(c);
        return bytes;
    }
    Text iconvOne(char32_t c) {
        char in[4];
        std::memcpy(in, &c, 4);
        char out[16];
        char* inPtr = in;
        char* outPtr = out;
        size_t inLeft = 4;
        size_t outLeft = sizeof out;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            ADD_FAILURE() << "iconv has no GB18030 form of U+" << std::hex << uint32_t(c);
            return "?";
        }
        return Text(out, sizeof out - outLeft);
    }

    iconv_t m_cd;
    std::vector<Text> m_bmp = std::vector<Text>(0x10000);
};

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
// paragraph separators, a character outside the BMP, a byte that is no GBK, a lone surrogate,
// U+FDD0 and U+FDD1 (block breaks to a text document).
const QString kPieces[] = {
    QStringLiteral("a"),         QString::fromUtf8("词"), QStringLiteral("\r"),
    QStringLiteral("\n"),        QStringLiteral("\r\n"),  QString(QChar(0x2028)),
    QString(QChar(0x2029)),      QString::fromUtf8("😀"),  toEditorText("\x81"),
    toEditorText("\r"),          toEditorText("\n"),      QString(QChar(0xD800)),
    QString::fromUtf8("关键词"), QStringLiteral("xyz"),   QString(QChar(0xFDD0)),
    QString(QChar(0xFDD1)),
};

// Pieces of file bytes, among them U+FDD0 and U+FDD1 (which a text document takes for block
// breaks) and the four-byte forms of the code points the editor uses as stand-ins.
const char* const kBytePieces[] = {
    "k",
    "\xB4\xCA",
    "\r",
    "\n",
    "\r\n",
    "\x81",
    "\xFF",
    "\x81\x30",
    "\x84\x30\xFA\x32",
    "\x84\x30\xFA\x33",
    "\xE3\x31\xCD\x31",
    "\xE3\x31\xCC\x38",
    "\xE3\x31\xCF\x38",
    "\xE3\x31\xCF\x39",
    "\xA1\xA2",
};

// A file's lines as the editor must show them, one block each: cut at every CR LF.
std::vector<Text> linesOf(const Text& text) {
    std::vector<Text> lines;
    size_t start = 0;
    for (size_t at = text.find("\r\n"); at != Text::npos; at = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// `bytes` without NUL and 0x1A bytes, which a file cannot hold.
Text withoutEnds(Text bytes) {
    std::erase_if(bytes, [](char c) { return c == '\0' || c == '\x1A'; });
    return bytes;
}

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

// Inputs that once made a line of the GBK text something other than one block of the document,
// so that later edits rewrote the wrong lines of the file.
TEST_F(EditorMirrorTest, EveryLineOfTheTextStaysOneBlock) {
    const Text fdd0 = "\x84\x30\xFA\x32"; // U+FDD0
    const Text fdd1 = "\x84\x30\xFA\x33"; // U+FDD1
    // The four-byte forms of U+10FD0D, U+10FD0A, U+10FD28 and U+10FD29.
    const Text standInForms = "\xE3\x31\xCD\x31\xE3\x31\xCC\x38\xE3\x31\xCF\x38\xE3\x31\xCF\x39";
    KeywordEditor* editor = nullptr;
    auto blockStart = [&](int n) {
        return cursorAt(editor->document()->findBlockByNumber(n).position());
    };
    auto backspaceAt = [&](QTextCursor cursor) {
        editor->setTextCursor(cursor);
        QTest::keyClick(editor, Qt::Key_Backspace);
    };
    auto end = [&] {
        QTextCursor cursor(editor->document());
        cursor.movePosition(QTextCursor::End);
        return cursor;
    };
    const struct {
        const char* what;
        Text file;
        std::function<void()> edit;
        Text expected;
    } table[] = {
        {"U+FDD0 in a loaded line, then Backspace joins the next two lines", "a" + fdd0 + "b\r\nc",
         [&] { backspaceAt(blockStart(1)); }, "a" + fdd0 + "bc"},
        {"U+FDD0 and U+FDD1 in an append, then two appended lines joined", "top\r\n",
         [&] {
             m_window->appendText(Editor::Results, "k1" + fdd0 + "k2" + fdd1 + "\r\nk3\r\n");
             backspaceAt(blockStart(2));
         },
         "top\r\nk1" + fdd0 + "k2" + fdd1 + "k3\r\n"},
        {"the same append deferred", "top\r\n",
         [&] {
             editor->appendGbkText("k1" + fdd0 + "k2\r\nk3\r\n", true);
             editor->flushAppends();
             backspaceAt(blockStart(2));
         },
         "top\r\nk1" + fdd0 + "k2k3\r\n"},
        {"a deferred append starting with LF after the user left a CR at the end", "top\r\nx\ry",
         [&] {
             editor->appendGbkText("\nnext\r\n", true);
             backspaceAt(end());
             editor->flushAppends();
             QTest::keyClicks(editor, "Z");
         },
         "top\r\nx\r\nnext\r\nZ"},
        {"the stand-ins' four-byte forms in a line, then a key typed in it",
         "p" + standInForms + "q\r\nz",
         [&] {
             editor->setTextCursor(cursorAt(1));
             QTest::keyClicks(editor, "!");
         },
         "p!" + standInForms + "q\r\nz"},
        {"the stand-ins' four-byte forms appended, then the line joined to the next", "top\r\n",
         [&] {
             m_window->appendText(Editor::Results, standInForms + "\r\nz");
             backspaceAt(blockStart(2));
         },
         "top\r\n" + standInForms + "z"},
        {"an append joining a lone CR whose halves an undo left in two fragments", "ab\r",
         [&] {
             QTextCursor half = cursorAt(2);
             half.setPosition(3, QTextCursor::KeepAnchor);
             half.removeSelectedText();
             editor->undo();
             m_window->appendText(Editor::Results, "\ncd\r\n");
         },
         "ab\r\ncd\r\n"},
    };
    for (const auto& row : table) {
        put("data/jg-1.txt", row.file);
        if (editor == nullptr) {
            start();
            editor = resultsEditor();
            editor->setFocus();
        } else {
            m_window->setText(Editor::Results, row.file);
        }
        EXPECT_EQ(editor->document()->blockCount(), static_cast<int>(linesOf(row.file).size()))
            << row.what;
        row.edit();
        EXPECT_EQ(editor->gbkText(), truth()) << row.what;
        EXPECT_EQ(editor->gbkText(), row.expected) << row.what;
        EXPECT_EQ(bytesOf("data/jg-1.txt"), row.expected) << row.what;
    }
}

// A change the GBK text never heard of (here one made while the document's signals are blocked)
// is found by the line count check after the next append or set from code, which rebuilds the
// text from the document and writes the file whole: such a case costs time, not data.
TEST_F(EditorMirrorTest, ALineCountThatDiffersFromTheDocumentRebuildsTheText) {
    put("data/jg-1.txt", "one\r\ntwo\r\n");
    start();
    KeywordEditor* editor = resultsEditor();
    for (const bool deferred : {false, true}) {
        m_window->setText(Editor::Results, "one\r\ntwo\r\n");
        {
            const QSignalBlocker quiet(editor->document());
            cursorAt(0).insertText(QStringLiteral("zero\n"));
        }
        editor->appendGbkText("three\r\n", deferred);
        editor->flushAppends();
        EXPECT_EQ(editor->gbkText(), truth()) << deferred;
        EXPECT_EQ(editor->gbkText(), "zero\r\none\r\ntwo\r\nthree\r\n") << deferred;
        EXPECT_EQ(bytesOf("data/jg-1.txt"), editor->gbkText()) << deferred;
    }
}

// A NUL or U+001A would end the file's text when read back, dropping every line after it: no way
// into an editor lets one in.
TEST_F(EditorMirrorTest, TextEndsNeverEnterTheEditors) {
    const Text file = "one\r\ntwo\r\nthree\r\n";
    put("data/jg-1.txt", file);
    start();
    KeywordEditor* editor = resultsEditor();
    editor->setFocus();
    const QString ends = QStringLiteral("x") + QChar(0x1A) + QChar(u'\0') + QStringLiteral("y");
    auto drop = [&](const QString& text) {
        QMimeData data;
        data.setText(text);
        const QPoint at = editor->cursorRect(cursorAt(3)).center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(editor->viewport(), &enter);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        dropped.setDropAction(Qt::CopyAction);
        QCoreApplication::sendEvent(editor->viewport(), &dropped);
    };
    const struct {
        const char* what;
        std::function<void()> edit;
        Text expected;
    } table[] = {
        {"paste",
         [&] {
             QGuiApplication::clipboard()->setText(ends);
             editor->paste();
         },
         "onexy\r\ntwo\r\nthree\r\n"},
        {"drop", [&] { drop(ends); }, "onexy\r\ntwo\r\nthree\r\n"},
        {"typing",
         [&] {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, ends);
             QCoreApplication::sendEvent(editor, &key);
         },
         "onexy\r\ntwo\r\nthree\r\n"},
        {"an input method's commit",
         [&] {
             QInputMethodEvent commit;
             commit.setCommitString(ends);
             QCoreApplication::sendEvent(editor, &commit);
         },
         "onexy\r\ntwo\r\nthree\r\n"},
        {"Ctrl+Z, whose text is U+001A, still undoes",
         [&] {
             QTest::keyClicks(editor, "q");
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QString(QChar(0x1A)));
             QCoreApplication::sendEvent(editor, &key);
         },
         file},
        {"an append", [&] { m_window->appendText(Editor::Results, Text("k\x1A\0k\r\n", 6)); },
         file + "kk\r\n"},
        {"a deferred append",
         [&] {
             editor->appendGbkText(Text("\x1A\0k\x81\x1A\r\n", 7), true);
             editor->flushAppends();
         },
         file + "k\x81\r\n"},
        {"a set", [&] { m_window->setText(Editor::Results, Text("a\0b\x1A\r\nc", 7)); }, "ab\r\nc"},
    };
    for (const auto& row : table) {
        m_window->setText(Editor::Results, file);
        editor->setTextCursor(cursorAt(3));
        row.edit();
        EXPECT_EQ(editor->gbkText(), truth()) << row.what;
        EXPECT_EQ(editor->gbkText(), row.expected) << row.what;
        EXPECT_EQ(bytesOf("data/jg-1.txt"), row.expected) << row.what;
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

// Thousands of random edits of every kind, with appends straight into the widget and deferred
// ones flushed at random, each checked against bytes worked out apart from the editor: the
// document's text through the reference encoder, then the appends still waiting for the widget.
// Lines nobody has touched since they were loaded or set keep their bytes.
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
    ReferenceEncoder encode;
    Text initial;
    for (int line = 0; line < 1500; ++line)
        initial += randomBytes(4) + gbk("关键词") + "\r\n";
    put("data/jg-1.txt", initial);
    start();
    KeywordEditor* editor = resultsEditor();
    editor->setFocus();
    ASSERT_EQ(editor->gbkText(), initial);

    // Each block loaded or set carries the number of its line in `original`, with the text it
    // was given, which must encode to the line's bytes; while it still has that text, the
    // editor's bytes for it must be the line's.
    std::vector<Text> original;
    std::vector<QString> given;
    auto markLines = [&](const Text& text) {
        const std::vector<Text> lines = linesOf(text);
        ASSERT_EQ(editor->document()->blockCount(), static_cast<int>(lines.size()));
        QTextBlock block = editor->document()->firstBlock();
        for (const Text& line : lines) {
            ASSERT_EQ(encode(block.text()), line) << "block " << block.blockNumber();
            block.setUserState(static_cast<int>(original.size()));
            original.push_back(line);
            given.push_back(block.text());
            block = block.next();
        }
    };
    markLines(initial);
    if (HasFatalFailure())
        return;
    // Appends not yet in the widget: the end of the text, after the document's.
    Text waiting;
    int untouched = 0;
    auto check = [&](const std::string& what) {
        if (!editor->hasDeferredAppends())
            waiting.clear();
        const Text& text = editor->gbkText();
        size_t at = 0;
        untouched = 0;
        for (QTextBlock block = editor->document()->firstBlock(); block.isValid();
             block = block.next()) {
            const int line = block.userState();
            const QString blockText = block.text();
            const bool kept = line >= 0 && blockText == given[static_cast<size_t>(line)];
            const Text encoded = kept ? Text() : encode(blockText);
            const Text& bytes = kept ? original[static_cast<size_t>(line)] : encoded;
            untouched += kept ? 1 : 0;
            ASSERT_EQ(text.compare(at, bytes.size(), bytes), 0)
                << what << ": block " << block.blockNumber() << (kept ? ", untouched," : "")
                << " differs";
            at += bytes.size();
            if (block.next().isValid()) {
                ASSERT_EQ(text.compare(at, 2, "\r\n"), 0)
                    << what << ": no line break after block " << block.blockNumber();
                at += 2;
            }
        }
        ASSERT_EQ(text.substr(std::min(at, text.size())), waiting)
            << what << ": the appends waiting for the widget";
    };

    const std::string file = m_dir.file("data/jg-1.txt");
    bool refuseNext = false;
    bool lastRefused = false;
    long checkedUntouched = 0;
    for (int step = 0; step < 3000; ++step) {
        QTextDocument* doc = editor->document();
        const int length = doc->characterCount() - 1;
        // Every other edit near the end, where the appends meet the user's edits.
        const int a = pick(2) == 0 ? std::max(0, length - static_cast<int>(pick(4)))
                                   : static_cast<int>(pick(static_cast<size_t>(length) + 1));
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
        switch (refused || afterRefusal ? pick(2) : pick(14)) {
        case 0:
            what = "insert";
            // Now and then ending in a lone CR, which an append starting with an LF meets.
            cursorAt(a).insertText(QStringLiteral("x") + randomQText(3) +
                                   (pick(4) == 0 ? toEditorText("\r") : QString()));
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
        case 7: {
            what = "append";
            // Now and then with bytes a file cannot hold, which the editor leaves out.
            // Often starting with an LF, which joins a CR at the end into a line break.
            const Text bytes = (pick(3) == 0 ? "\n" : "") + randomBytes(5) +
                               (pick(8) == 0 ? Text("\x1A\0", 2) : Text());
            m_window->appendText(Editor::Results, bytes);
            break;
        }
        case 8:
        case 9: {
            what = "deferred append";
            const Text bytes = (pick(3) == 0 ? "\n" : "") + randomBytes(5) +
                               (pick(8) == 0 ? Text("\0k", 2) : Text());
            if (!editor->hasDeferredAppends())
                waiting.clear();
            editor->appendGbkText(bytes, true);
            waiting += withoutEnds(bytes);
            break;
        }
        case 10:
            what = "flush";
            editor->flushAppends();
            break;
        case 11:
            what = "set";
            if (pick(20) == 0) {
                Text text;
                for (int line = 0; line < 200; ++line)
                    text += randomBytes(3) + "\r\n";
                m_window->setText(Editor::Results, text);
                ASSERT_EQ(editor->gbkText(), text) << "step " << step;
                markLines(text);
                if (HasFatalFailure())
                    return;
            }
            break;
        case 12: {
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
        what = "step " + std::to_string(step) + ": " + what;
        check(what);
        checkedUntouched += untouched;
        if (HasFatalFailure())
            return;
        if (refused)
            ASSERT_EQ(bytesOf("data/jg-1.txt"), fileBefore) << what;
        else
            ASSERT_EQ(bytesOf("data/jg-1.txt"), editor->gbkText()) << what;
    }
    EXPECT_GT(checkedUntouched, 100000); // lines were checked for their original bytes
    EXPECT_FALSE(m_boxes.empty());       // the refused saves were reported
}

} // namespace
} // namespace lanzhou::test
