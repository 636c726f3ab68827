#pragma once

#include "Text.h"

namespace lanzhou {

/// The edit boxes the core reads and changes.
enum class Editor { Seed, Results, Status };

/// The two combo boxes whose text field the configuration loader sets.
enum class Combo { Depth, Delay };

/// The buttons of a message box.
enum class MessageButtons { Ok, YesNoCancel };

/// The window operations the core needs. The Qt shell carries every call made on a worker over
/// to the user-interface thread and returns when it (and any text-changed handler it raised) is
/// done; tests implement it with a recording fake.
class WindowOps {
public:
    virtual ~WindowOps() = default;

    /// The whole text of an editor; the empty text when it holds none.
    virtual Text readText(Editor editor) = 0;
    /// Replaces the whole text; raises the editor's text-changed handler once, even for the same
    /// text.
    virtual void setText(Editor editor, const Text& text) = 0;
    /// Adds text after the end and scrolls to it; raises the text-changed handler once.
    virtual void appendText(Editor editor, const Text& text) = 0;
    /// Shows a box without icon and waits until it is dismissed; the answer is not used.
    virtual void showMessage(const Text& text, const Text& title, MessageButtons buttons) = 0;
    /// Sets the caption of category button `category` (1 to 20).
    virtual void setCategoryCaption(int category, const Text& caption) = 0;
    /// Writes a combo's text field without selecting an item or running its handler.
    virtual void setComboText(Combo combo, const Text& text) = 0;
};

} // namespace lanzhou
