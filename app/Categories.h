#pragma once

#include "AppState.h"
#include "EditorFile.h"
#include "Text.h"
#include "WindowOps.h"

#include <functional>
#include <optional>
#include <set>
#include <string_view>

namespace lanzhou {

/// Number of keyword categories.
inline constexpr int CategoryCount = 20;

/// The seed file path of category `n`, relative to the working folder: "data/zz-N.txt".
Text categorySeedPath(int n);

/// The result file path of category `n`, relative to the working folder: "data/jg-N.txt".
Text categoryResultPath(int n);

/// One change of an editor's text: its whole text afterwards and, for an append from code, the
/// bytes it gained at the end (nothing for a set or a user edit).
struct EditorChange {
    const Text& text;
    std::optional<std::string_view> appended;
};

/// The categories and the two keyword editors' handlers: loading a category, saving each editor
/// to its file after every change, copying an editor to the clipboard and the press hints. All of
/// it runs on the user-interface thread.
class KeywordCategories {
public:
    /// Puts a text on the clipboard; true on success.
    using Clipboard = std::function<bool(const Text&)>;

    /// Works on `state`'s current category and shows its texts through `window`.
    KeywordCategories(AppState& state, WindowOps& window, Clipboard clipboard);

    /// Makes category `n` (1 to 20) current with its relative paths and loads it.
    void ChooseCategory(int n);
    /// Loads the current category's files into the editors without rewriting either file. An
    /// editor whose file exists but cannot be read refuses its saves until the next load.
    void LoadCurrentCategory();

    /// Seed editor changed: writes the seed file and reports the outcome in the status line.
    void SaveSeedEditor(const EditorChange& change);
    /// Results editor changed: writes the result file; the status line changes only on failure.
    void SaveResultsEditor(const EditorChange& change);

    /// Double-click on the seed editor: copies it to the clipboard and reports.
    void CopySeedEditor();
    /// Double-click on the results editor: copies it to the clipboard and reports.
    void CopyResultsEditor();
    /// Left button pressed on the seed editor.
    void ShowSeedEditorHint();
    /// Left button pressed on the results editor.
    void ShowResultsEditorHint();

    /// From now on a failed save is reported on standard error (file and reason), once per
    /// file, instead of in a box: for the last saves after the window has gone.
    void reportFailuresOnStandardError();

private:
    // One editor's file: where it is synchronised, whether a load is holding it right now, and
    // whether the last load failed to read a file that exists (its saves are then refused, so
    // an editor that never showed the file cannot overwrite it).
    struct Slot {
        EditorFile file;
        bool loadHolds = false;
        bool notLoaded = false;
    };
    bool saveSlot(Slot& slot, const Text& path, const EditorChange& change);
    void loadEditor(Editor editor, Slot& slot, const Text& path);
    void reportFailure(const Text& path);
    void copy(Editor editor, const char* successText, const char* successStatus,
              const char* failureStatus);

    AppState& m_state;
    WindowOps& m_window;
    Clipboard m_clipboard;
    Slot m_seed;
    Slot m_results;
    std::set<Text> m_failedFiles;
    std::string m_failureReason;
    bool m_failuresOnStandardError = false;
};

} // namespace lanzhou
