#include "KeywordEditor.h"

#include "QtText.h"

#include <QCoreApplication>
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
    m_deferred.clear();
    m_deferredSize = 0;
    m_codeChange = true;
    settleWidth();
    keepWidestLineOutOfReach();
    setPlainText(toEditorText(text));
    m_codeChange = false;
    // Every CR LF became a block break and nothing else did, so the bytes give the blocks.
    m_mirror.assign(text);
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
        m_deferredSize += text.size();
    } else if (deferWidget && !joinsLineBreak) {
        m_deferred += display;
        m_deferredSize += text.size();
    } else {
        flushAppends();
        insertAtEnd(display, joinsLineBreak);
        scrollToEnd();
    }
    const Text& after = m_mirror.text();
    notify(std::string_view(after).substr(after.size() - text.size()));
}

void KeywordEditor::flushAppends() {
    if (m_deferred.isEmpty())
        return;
    insertAtEnd(m_deferred, false);
    m_deferred.clear();
    m_deferredSize = 0;
    scrollToEnd();
}

void KeywordEditor::insertAtEnd(const QString& display, bool replacesLastCharacter) {
    m_codeChange = true;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (replacesLastCharacter)
        cursor.deletePreviousChar();
    cursor.insertText(display);
    // Code changes are not steps the user can undo.
    document()->clearUndoRedoStacks();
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
}

void KeywordEditor::rebuildMirror() {
    // The deferred appends are the mirror's tail, not yet in the document.
    const Text& mirrored = m_mirror.text();
    const Text deferred = mirrored.substr(mirrored.size() - m_deferredSize);
    Text bytes;
    std::vector<uint32_t> lengths;
    QTextDocument* doc = document();
    for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next())
        addBlockBytes(block, bytes, lengths);
    if (m_mirror.replaceLines(0, m_mirror.lineCount(), bytes, lengths))
        m_changedSinceNotify = true;
    m_mirror.append(deferred);
}

void KeywordEditor::notify(std::optional<std::string_view> appended) {
    ++m_changeCount;
    m_changedSinceNotify = false;
    if (m_onChange)
        m_onChange(EditorChange{m_mirror.text(), appended});
}

} // namespace lanzhou
