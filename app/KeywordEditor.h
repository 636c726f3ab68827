#pragma once

#include "Categories.h"
#include "LineIndexedText.h"
#include "Text.h"

#include <QPlainTextEdit>
#include <functional>

namespace lanzhou {

/// A multi-line keyword editor that keeps its GBK text beside the widget, patched line by line
/// from the document's changes, so reads, appends and user edits never re-encode the whole
/// document; raises its change handler exactly once per change: each user edit, each set and
/// each append from code.
class KeywordEditor : public QPlainTextEdit {
    Q_OBJECT

public:
    /// An empty editor; `objectName` is its role name.
    explicit KeywordEditor(const QString& objectName, QWidget* parent = nullptr);

    /// The editor's whole text.
    const Text& gbkText() const { return m_mirror.text(); }
    /// Replaces the whole text and runs the change handler once, even for the same text.
    void setGbkText(const Text& text);
    /// Adds `text` after the end and runs the change handler once; the caret goes to the end and
    /// the end is made visible. With `deferWidget` the text reaches the widget (and the caret
    /// the end) only at the next `flushAppends`, so a run of appends costs one document insert;
    /// the GBK text and the handler are up to date at once.
    void appendGbkText(const Text& text, bool deferWidget = false);
    /// Puts deferred appends into the widget, moves the caret to the end and makes it visible.
    void flushAppends();

    /// How many times the change handler has run (each change counts once).
    int changeCount() const { return m_changeCount; }
    /// True while appends wait for `flushAppends` to reach the widget.
    bool hasDeferredAppends() const { return !m_deferred.isEmpty(); }
    /// Runs after every change of the text.
    void setChangeHandler(std::function<void(const EditorChange&)> handler);
    /// Runs when the left button goes down over the editor, before the editor handles it.
    void setPressHandler(std::function<void()> handler);
    /// Runs on a double-click of the left button, before the editor handles it.
    void setDoubleClickHandler(std::function<void()> handler);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Typing, input methods, pastes and drops never bring in U+0000 or U+001A.
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void userChanged();
    void documentChanged(int position, int removed, int added);
    void rebuildMirror();
    // Rebuilds the mirror when its line count is not the document's; true when it did.
    bool checkMirror();
    void settleWidth();
    void keepWidestLineOutOfReach();
    void notify(std::optional<std::string_view> appended);

    void insertAtEnd(const QString& display, bool replacesLastCharacter);
    void scrollToEnd();

    // The GBK text, one line per document block (and the deferred appends after them).
    LineIndexedText m_mirror;
    QString m_deferred;
    // Line breaks in the deferred appends: the mirror's lines beyond the document's blocks.
    size_t m_deferredBreaks = 0;
    bool m_changedSinceNotify = false;
    bool m_codeChange = false;
    bool m_wasComposing = false;
    int m_changeCount = 0;
    std::function<void(const EditorChange&)> m_onChange;
    std::function<void()> m_onPress;
    std::function<void()> m_onDoubleClick;
};

} // namespace lanzhou
