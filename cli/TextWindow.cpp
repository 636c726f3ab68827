/*
 * Stands in for a window with two in-memory texts: reads and writes of the seed and results
 * editors go to them. Messages, captions and combo text are discarded.
 */
#include "TextWindow.h"

namespace lanzhou::cli {

TextWindow::TextWindow(Text seeds, Text results)
    : m_seeds(std::move(seeds)), m_results(std::move(results)) {}

Text TextWindow::readText(Editor editor) {
    switch (editor) {
    case Editor::Seed:
        return m_seeds;
    case Editor::Results:
        return m_results;
    // The status editor holds nothing here, so it reads as empty and ignores writes.
    case Editor::Status:
        break;
    }
    return Text();
}

void TextWindow::setText(Editor editor, const Text& text) {
    if (editor == Editor::Seed)
        m_seeds = text;
    else if (editor == Editor::Results)
        m_results = text;
}

void TextWindow::appendText(Editor editor, const Text& text) {
    if (editor == Editor::Seed)
        m_seeds += text;
    else if (editor == Editor::Results)
        m_results += text;
}

void TextWindow::showMessage(const Text&, const Text&, MessageButtons) {}

void TextWindow::setCategoryCaption(int, const Text&) {}

void TextWindow::setComboText(Combo, const Text&) {}

} // namespace lanzhou::cli
