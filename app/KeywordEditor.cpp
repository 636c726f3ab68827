#include "KeywordEditor.h"

#include "QtText.h"

#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace lanzhou {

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
    connect(this, &QPlainTextEdit::textChanged, this, &KeywordEditor::userChanged);
}

void KeywordEditor::setGbkText(const Text& text) {
    m_deferred.clear();
    m_text = text;
    m_codeChange = true;
    setPlainText(toEditorText(m_text));
    m_codeChange = false;
    notify(std::nullopt);
}

void KeywordEditor::appendGbkText(const Text& text, bool deferWidget) {
    // A CR at the old end and an LF at the start of the new text become one line break.
    const bool joinsLineBreak =
        !m_text.empty() && m_text.back() == '\r' && !text.empty() && text.front() == '\n';
    m_text += text;
    const QString display =
        joinsLineBreak ? QStringLiteral("\n") + toEditorText(std::string_view(text).substr(1))
                       : toEditorText(text);
    if (deferWidget && joinsLineBreak && !m_deferred.isEmpty()) {
        m_deferred.chop(2); // the private character standing for the lone CR
        m_deferred += display;
    } else if (deferWidget && !joinsLineBreak) {
        m_deferred += display;
    } else {
        flushAppends();
        insertAtEnd(display, joinsLineBreak);
        scrollToEnd();
    }
    notify(std::string_view(m_text).substr(m_text.size() - text.size()));
}

void KeywordEditor::flushAppends() {
    if (m_deferred.isEmpty())
        return;
    insertAtEnd(m_deferred, false);
    m_deferred.clear();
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
    Text now = fromEditorText(document()->toRawText());
    if (checkDifference && now == m_text)
        return;
    m_text = std::move(now);
    notify(std::nullopt);
}

void KeywordEditor::notify(std::optional<std::string_view> appended) {
    ++m_changeCount;
    if (m_onChange)
        m_onChange(EditorChange{m_text, appended});
}

} // namespace lanzhou
