/*
 * Implements the recording WindowOps double. Each operation takes the recursive mutex, records a
 * Call with its operation name and target, and updates the editor, caption or combo map that the
 * text, caption and comboText getters read back. Changes to an editor then call the onChange
 * handler while the lock is still held. The mutex is recursive, so a handler that calls back into
 * the window on the same thread does not deadlock.
 */
#include "FakeWindow.h"

namespace lanzhou::test {

std::string FakeWindow::name(Editor editor) {
    switch (editor) {
    case Editor::Seed:
        return "seed";
    case Editor::Results:
        return "results";
    case Editor::Status:
        return "status";
    }
    // Reached only for a value outside the three listed editors.
    return "?";
}

std::string FakeWindow::name(Combo combo) {
    // Every combo other than Depth is named delay.
    return combo == Combo::Depth ? "depth" : "delay";
}

Text FakeWindow::readText(Editor editor) {
    std::lock_guard lock(m_mutex);
    record({"read", name(editor), {}, {}});
    // operator[] inserts an empty text for an editor never set, so reading it before any set
    // returns empty.
    return m_editors[editor];
}

void FakeWindow::setText(Editor editor, const Text& text) {
    std::lock_guard lock(m_mutex);
    record({"set", name(editor), text, {}});
    m_editors[editor] = text;
    changed(editor);
}

void FakeWindow::appendText(Editor editor, const Text& text) {
    std::lock_guard lock(m_mutex);
    record({"append", name(editor), text, {}});
    m_editors[editor] += text;
    changed(editor);
}

void FakeWindow::showMessage(const Text& text, const Text& title, MessageButtons buttons) {
    std::lock_guard lock(m_mutex);
    // Ok buttons are recorded as box, and any other buttons as box3.
    record({buttons == MessageButtons::Ok ? "box" : "box3", "", text, title});
}

void FakeWindow::setCategoryCaption(int category, const Text& caption) {
    std::lock_guard lock(m_mutex);
    record({"caption", std::to_string(category), caption, {}});
    m_captions[category] = caption;
}

void FakeWindow::setComboText(Combo combo, const Text& text) {
    std::lock_guard lock(m_mutex);
    record({"combo", name(combo), text, {}});
    m_combos[combo] = text;
}

void FakeWindow::onChange(std::function<void(Editor)> handler) {
    std::lock_guard lock(m_mutex);
    m_onChange = std::move(handler);
}

std::vector<FakeWindow::Call> FakeWindow::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<FakeWindow::Call> FakeWindow::callsOf(const std::string& op) const {
    std::lock_guard lock(m_mutex);
    std::vector<Call> out;
    for (const auto& call : m_calls)
        if (call.op == op)
            out.push_back(call);
    return out;
}

Text FakeWindow::text(Editor editor) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_editors.find(editor);
    // Uses find, not operator[], because the method is const and must not insert.
    return it == m_editors.end() ? Text() : it->second;
}

Text FakeWindow::caption(int category) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_captions.find(category);
    return it == m_captions.end() ? Text() : it->second;
}

Text FakeWindow::comboText(Combo combo) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_combos.find(combo);
    return it == m_combos.end() ? Text() : it->second;
}

void FakeWindow::record(Call call) {
    m_calls.push_back(std::move(call));
}

void FakeWindow::changed(Editor editor) {
    // Like the user-interface thread: the handler runs before the changing call returns.
    if (m_onChange)
        m_onChange(editor);
}

} // namespace lanzhou::test
