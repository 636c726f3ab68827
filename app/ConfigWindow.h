#pragma once

#include "Text.h"
#include "WindowOps.h"

#include <QDialog>
#include <functional>

class QPlainTextEdit;

namespace lanzhou {

class TipProvider;

/// The modal window that edits the configuration file as free text: filled without rewriting
/// the file, saved whole on every change, and checked for its 23 lines on close. An edit whose
/// save failed stays in the editor; the next change or the close saves it again, and a close
/// that still cannot save says so.
class ConfigWindow : public QDialog {
    Q_OBJECT

public:
    /// Shows a message box and waits until it is dismissed.
    using MessageBox = std::function<void(const Text& text, const Text& title, MessageButtons)>;

    /// A window over the configuration file at `path`, filled at once; boxes go through `box`.
    ConfigWindow(const Text& path, MessageBox box, QWidget* parent);

    /// The configuration editor.
    QPlainTextEdit* editor() const { return m_editor; }
    /// This window's tip provider.
    TipProvider* tips() const { return m_tips; }
    /// How many times the file was written successfully since the window opened.
    int savesDone() const { return m_savesDone; }
    /// True while the editor holds an edit that the file lacks.
    bool unsaved() const { return m_unsaved; }

    /// Opens the window modally over `parent` and returns when it has been closed.
    static void openModal(const Text& path, MessageBox box, QWidget* parent);

public slots:
    /// Esc closes the window the way its close button does, with the line check.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fill();
    void save();
    void checkLineCount();

    Text m_path;
    MessageBox m_box;
    QPlainTextEdit* m_editor = nullptr;
    TipProvider* m_tips = nullptr;
    int m_savesDone = 0;
    bool m_checked = false;
    bool m_notLoaded = false;
    bool m_filling = false;
    // The editor holds an edit the file lacks: the last save failed (or could not be tried).
    bool m_unsaved = false;
};

} // namespace lanzhou
