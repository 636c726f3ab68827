#pragma once

#include "WindowOps.h"

namespace lanzhou::cli {

/// Stands for the window when a refinement runs from the command line: the seed and results
/// editors are texts in memory, the status line and message boxes go nowhere.
class TextWindow : public WindowOps {
public:
    /// A window whose seed editor holds `seeds` and whose results editor holds `results`.
    TextWindow(Text seeds, Text results);

    Text readText(Editor editor) override;
    void setText(Editor editor, const Text& text) override;
    void appendText(Editor editor, const Text& text) override;
    void showMessage(const Text& text, const Text& title, MessageButtons buttons) override;
    void setCategoryCaption(int category, const Text& caption) override;
    void setComboText(Combo combo, const Text& text) override;

    /// The results editor's text.
    const Text& results() const { return m_results; }

private:
    Text m_seeds;
    Text m_results;
};

} // namespace lanzhou::cli
