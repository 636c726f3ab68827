#pragma once

#include "WindowOps.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace lanzhou::test {

/// A window that records every operation in order and keeps the texts it was given.
class FakeWindow : public WindowOps {
public:
    /// One recorded operation; `target` names the editor, combo or category.
    struct Call {
        std::string op;
        std::string target;
        Text text;
        Text title;
        bool operator==(const Call&) const = default;
    };

    Text readText(Editor editor) override;
    void setText(Editor editor, const Text& text) override;
    void appendText(Editor editor, const Text& text) override;
    void showMessage(const Text& text, const Text& title, MessageButtons buttons) override;
    void setCategoryCaption(int category, const Text& caption) override;
    void setComboText(Combo combo, const Text& text) override;

    /// Runs after every change of an editor, like a text-changed handler.
    void onChange(std::function<void(Editor)> handler);
    /// A copy of every call so far.
    std::vector<Call> calls() const;
    /// The calls whose operation is `op`.
    std::vector<Call> callsOf(const std::string& op) const;
    /// Current text of an editor.
    Text text(Editor editor) const;
    /// Current caption of a category button; empty when never set.
    Text caption(int category) const;
    /// Current text of a combo's field.
    Text comboText(Combo combo) const;

    static std::string name(Editor editor);
    static std::string name(Combo combo);

private:
    void record(Call call);
    void changed(Editor editor);

    mutable std::recursive_mutex m_mutex;
    std::vector<Call> m_calls;
    std::map<Editor, Text> m_editors;
    std::map<int, Text> m_captions;
    std::map<Combo, Text> m_combos;
    std::function<void(Editor)> m_onChange;
};

} // namespace lanzhou::test
