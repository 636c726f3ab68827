#include "KeywordEditor.h"

#include "Gbk.h"
#include "QtText.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace lanzhou {

namespace {

// Adds the GBK bytes of `block`, with the CR LF that ends every block but the last, to `bytes`
// and their count to `lengths`.
void addBlockBytes(const QTextBlock& block, Text& bytes, std::vector<uint32_t>& lengths) {
    const size_t before = bytes.size();
    bytes += fromEditorText(block.text());
    if (block.next().isValid())
        bytes += "\r\n";
    lengths.push_back(static_cast<uint32_t>(bytes.size() - before));
}

bool hasTextEnds(std::string_view text) {
    return text.find('\0') != std::string_view::npos || text.find('\x1A') != std::string_view::npos;
}

// The private character that stands for a lone CR (see QtText) is this surrogate pair.
bool isLoneCrStandIn(QChar high, QChar low) {
    return high.isHighSurrogate() && low.isLowSurrogate() &&
           QChar::surrogateToUcs4(high, low) == kStandInFirst + '\r';
}

} // namespace

KeywordEditor::KeywordEditor(const QString& objectName, QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(objectName);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    // The selection is shown only while the editor has the focus.
    colours.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    setPalette(colours);
    // The mirror follows each change before textChanged reports it.
    connect(document(), &QTextDocument::contentsChange, this, &KeywordEditor::documentChanged);
    connect(this, &QPlainTextEdit::textChanged, this, &KeywordEditor::userChanged);
}

void KeywordEditor::setGbkText(const Text& text) {
    // A NUL or U+001A would end the file's text when it is read back: the editor never holds one.
    if (hasTextEnds(text)) {
        setGbkText(withoutTextEnds(text));
        return;
    }
    m_deferred.clear();
    m_deferredBreaks = 0;
    m_codeChange = true;
    settleWidth();
    keepWidestLineOutOfReach();
    setPlainText(toEditorText(text));
    m_codeChange = false;
    // Every CR LF became a block break and nothing else did, so the bytes give the blocks.
    m_mirror.assign(text);
    checkMirror();
    notify(std::nullopt);
}

void KeywordEditor::keepWidestLineOutOfReach() {
    // The layout remembers the widest block laid out so far; when that block gets narrower it
    // measures every block again, with a layout object per block (half a GB and half a second
    // at millions of lines, on one Backspace). Every load starts from one block, which resets
    // that record; set it to a block past the end, where it stays while blocks come and go,
    // with the whole text width, which no wrapped line exceeds, so it never moves back.
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout());
    if (layout == nullptr)
        return;
    // Of two blocks the second is the wider, so it holds the record.
    setPlainText(QStringLiteral("\nx"));
    layout->ensureBlockLayout(document()->lastBlock());
    layout->ensureBlockLayout(document()->firstBlock());
    // Back to one block: the record stays on the second, now past the end, but its width is
    // forgotten. Nothing may lay out the first block before the width is set again, which a
    // width change does, cheaply while there is only the one block.
    {
        const QSignalBlocker quiet(layout);
        document()->clear();
        QResizeEvent resize(viewport()->size(), QSize(-1, -1));
        QCoreApplication::sendEvent(viewport(), &resize);
    }
}

void KeywordEditor::settleWidth() {
    // A width change lays out every line again, which costs hundreds of bytes per line at
    // millions of lines: give the viewport its final width while the document is still small.
    if (isVisible())
        return;
    ensurePolished();
    for (QWidget* widget : {static_cast<QWidget*>(this), viewport()}) {
        if (!widget->testAttribute(Qt::WA_PendingResizeEvent))
            continue;
        widget->setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent resize(widget->size(), QSize());
        QCoreApplication::sendEvent(widget, &resize);
    }
}

void KeywordEditor::appendGbkText(const Text& text, bool deferWidget) {
    if (hasTextEnds(text)) {
        appendGbkText(withoutTextEnds(text), deferWidget);
        return;
    }
    // A CR at the old end and an LF at the start of the new text become one line break.
    const Text& before = m_mirror.text();
    const bool joinsLineBreak =
        !before.empty() && before.back() == '\r' && !text.empty() && text.front() == '\n';
    m_mirror.append(text);
    const QString display =
        joinsLineBreak ? QStringLiteral("\n") + toEditorText(std::string_view(text).substr(1))
                       : toEditorText(text);
    if (deferWidget && joinsLineBreak && !m_deferred.isEmpty()) {
        m_deferred.chop(2); // the private character standing for the lone CR
        m_deferred += display;
        m_deferredBreaks += static_cast<size_t>(display.count(QChar(u'\n')));
    } else if (deferWidget && !joinsLineBreak) {
        m_deferred += display;
        m_deferredBreaks += static_cast<size_t>(display.count(QChar(u'\n')));
    } else {
        flushAppends();
        insertAtEnd(display, joinsLineBreak);
        scrollToEnd();
    }
    // After a rebuild the text may differ before the new tail too: the file is written whole.
    const bool rebuilt = checkMirror();
    const Text& after = m_mirror.text();
    notify(rebuilt ? std::nullopt
                   : std::optional(std::string_view(after).substr(after.size() - text.size())));
}

void KeywordEditor::flushAppends() {
    if (m_deferred.isEmpty())
        return;
    insertAtEnd(m_deferred, false);
    m_deferred.clear();
    m_deferredBreaks = 0;
    scrollToEnd();
}

void KeywordEditor::insertAtEnd(const QString& display, bool replacesLastCharacter) {
    m_codeChange = true;
    QTextDocument* doc = document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // The lone CR's stand-in is two UTF-16 units; after an undo its halves can sit in different
    // fragments, where deletePreviousChar takes only the second. Select both instead. Should
    // they be missing, the line count check below finds the extra line and rebuilds.
    const int end = cursor.position();
    if (replacesLastCharacter && end >= 2 &&
        isLoneCrStandIn(doc->characterAt(end - 2), doc->characterAt(end - 1)))
        cursor.setPosition(end - 2, QTextCursor::KeepAnchor);
    cursor.insertText(display);
    // Code changes are not steps the user can undo.
    doc->clearUndoRedoStacks();
    m_codeChange = false;
}

void KeywordEditor::scrollToEnd() {
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}

void KeywordEditor::setChangeHandler(std::function<void(const EditorChange&)> handler) {
    m_onChange = std::move(handler);
}

void KeywordEditor::setPressHandler(std::function<void()> handler) {
    m_onPress = std::move(handler);
}

void KeywordEditor::setDoubleClickHandler(std::function<void()> handler) {
    m_onDoubleClick = std::move(handler);
}

void KeywordEditor::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_onPress)
        m_onPress();
    QPlainTextEdit::mousePressEvent(event);
}

void KeywordEditor::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_onDoubleClick)
        m_onDoubleClick();
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

void KeywordEditor::keyPressEvent(QKeyEvent* event) {
    const QString text = withoutTextEnds(event->text());
    if (text.size() == event->text().size()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Shortcuts go by key and modifiers (Ctrl+Z carries U+001A as its text), so only the text
    // that would be typed changes.
    QKeyEvent kept(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                   event->nativeVirtualKey(), event->nativeModifiers(), text, event->isAutoRepeat(),
                   static_cast<quint16>(event->count()), event->device());
    QPlainTextEdit::keyPressEvent(&kept);
    event->setAccepted(kept.isAccepted());
}

void KeywordEditor::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = withoutTextEnds(event->commitString());
    if (commit.size() == event->commitString().size()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent kept(event->preeditString(), event->attributes());
    kept.setCommitString(commit, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&kept);
    event->setAccepted(kept.isAccepted());
}

void KeywordEditor::insertFromMimeData(const QMimeData* source) {
    // Pastes and drops both come here.
    const QString text = source->text();
    const QString kept = withoutTextEnds(text);
    if (kept.size() == text.size()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QMimeData plain;
    plain.setText(kept);
    QPlainTextEdit::insertFromMimeData(&plain);
}

void KeywordEditor::userChanged() {
    if (m_codeChange)
        return;
    // An input method's preedit updates raise textChanged without changing the text; while one
    // is composing (or has just ended), only a real difference counts.
    const bool composing = !textCursor().block().layout()->preeditAreaText().isEmpty();
    const bool checkDifference = composing || m_wasComposing;
    m_wasComposing = composing;
    if (checkDifference && !m_changedSinceNotify)
        return;
    notify(std::nullopt);
}

void KeywordEditor::documentChanged(int position, int removed, int added) {
    Q_UNUSED(removed);
    if (m_codeChange)
        return;
    // Appends still waiting for the widget are in the mirror but not in the document.
    if (!m_deferred.isEmpty()) {
        rebuildMirror();
        return;
    }
    // The blocks from the one holding `position` to the one holding its end are new; the blocks
    // before and after them are as they were, so the count of old ones follows from the counts.
    QTextDocument* doc = document();
    const int blocks = doc->blockCount();
    QTextBlock first = doc->findBlock(position);
    if (!first.isValid())
        first = doc->lastBlock();
    QTextBlock last = doc->findBlock(position + added);
    if (!last.isValid())
        last = doc->lastBlock();
    const auto firstLine = static_cast<size_t>(first.blockNumber());
    const long long newLines = last.blockNumber() - first.blockNumber() + 1;
    const long long oldLines = newLines - (blocks - static_cast<long long>(m_mirror.lineCount()));
    if (newLines < 1 || oldLines < 1 ||
        firstLine + static_cast<size_t>(oldLines) > m_mirror.lineCount()) {
        rebuildMirror();
        return;
    }
    Text bytes;
    std::vector<uint32_t> lengths;
    for (QTextBlock block = first;; block = block.next()) {
        addBlockBytes(block, bytes, lengths);
        if (block == last)
            break;
    }
    if (m_mirror.replaceLines(firstLine, static_cast<size_t>(oldLines), bytes, lengths))
        m_changedSinceNotify = true;
    checkMirror();
}

bool KeywordEditor::checkMirror() {
    // Each line of the mirror is one block of the document, or one the deferred appends will
    // add: a count that differs means a case nobody foresaw, which costs a rebuild, not data.
    const auto lines = static_cast<size_t>(document()->blockCount()) + m_deferredBreaks;
    if (m_mirror.lineCount() == lines)
        return false;
    rebuildMirror();
    return true;
}

void KeywordEditor::rebuildMirror() {
    Text bytes;
    std::vector<uint32_t> lengths;
    QTextDocument* doc = document();
    const QTextBlock last = doc->lastBlock();
    for (QTextBlock block = doc->firstBlock(); block != last; block = block.next())
        addBlockBytes(block, bytes, lengths);
    // The deferred appends continue the last block and add the lines that follow, exactly as the
    // document will hold them once they are flushed; their bytes are taken from that text too,
    // so that a CR the user left at the end and an LF they start with stay two characters of
    // one line, as in the document.
    const QString tail = last.text() + m_deferred;
    qsizetype from = 0;
    for (;;) {
        const qsizetype lf = tail.indexOf(QChar(u'\n'), from);
        const size_t before = bytes.size();
        bytes += fromEditorText(tail.mid(from, lf < 0 ? -1 : lf - from));
        if (lf >= 0)
            bytes += "\r\n";
        lengths.push_back(static_cast<uint32_t>(bytes.size() - before));
        if (lf < 0)
            break;
        from = lf + 1;
    }
    if (m_mirror.replaceLines(0, m_mirror.lineCount(), bytes, lengths))
        m_changedSinceNotify = true;
}

void KeywordEditor::notify(std::optional<std::string_view> appended) {
    ++m_changeCount;
    m_changedSinceNotify = false;
    if (m_onChange)
        m_onChange(EditorChange{m_mirror.text(), appended});
}

} // namespace lanzhou
