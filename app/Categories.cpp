/*
 * Ties each category number to a seed file and a result file, loads both into their editors
 * through the window, and writes each editor back to its file after every change. Each editor has
 * a Slot wrapping an EditorFile. During a load, loadHolds makes a save only record the file's
 * identity instead of writing it, and notLoaded makes later saves refuse after an unreadable file.
 * A failed save updates the status line and is reported once per file, in a box or, after
 * reportFailuresOnStandardError, on standard error.
 */
#include "Categories.h"

#include "Gbk.h"
#include "Storage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lanzhou {

// For n = 3 this gives "data/zz-3.txt", relative to the working folder.
Text categorySeedPath(int n) {
    return "data/zz-" + IntToText(n) + ".txt";
}

Text categoryResultPath(int n) {
    return "data/jg-" + IntToText(n) + ".txt";
}

KeywordCategories::KeywordCategories(AppState& state, WindowOps& window, Clipboard clipboard)
    : m_state(state), m_window(window), m_clipboard(std::move(clipboard)) {}

void KeywordCategories::ChooseCategory(int n) {
    // Out-of-range numbers are ignored, so the current paths and editor texts stay as they were.
    if (n < 1 || n > CategoryCount)
        return;
    m_state.setCategoryPaths(categorySeedPath(n), categoryResultPath(n));
    LoadCurrentCategory();
}

void KeywordCategories::LoadCurrentCategory() {
    loadEditor(Editor::Seed, m_seed, m_state.seedPath());
    loadEditor(Editor::Results, m_results, m_state.resultPath());
}

void KeywordCategories::loadEditor(Editor editor, Slot& slot, const Text& path) {
    FileHold hold;
    ReadOutcome outcome{};
    const Text text = ReadWholeFile(path, &hold, &outcome);
    // Recomputed on every load, so a later successful read lifts the refusal for this slot.
    slot.notLoaded = outcome == ReadOutcome::Unreadable;
    // While the hold is active the save the set raises is refused: the file keeps its bytes.
    slot.loadHolds = hold.active();
    m_window.setText(editor, text);
    // Cleared before the hold is released, so edits made after the load write to disk normally.
    slot.loadHolds = false;
    hold.release();
}

// Refuses a slot whose file was unreadable. Inside a load it only records the file at the editor's
// text size, so a later append can write just its tail. Otherwise it writes through EditorFile.
bool KeywordCategories::saveSlot(Slot& slot, const Text& path, const EditorChange& change) {
    if (slot.notLoaded) {
        m_failureReason = "the file could not be read when its category was loaded";
        return false;
    }
    if (slot.loadHolds) {
        slot.file.noteLoaded(path, change.text.size());
        return true;
    }
    const bool saved = slot.file.save(path, change.text, change.appended);
    // EditorFile::save leaves errno saying why it failed, so errno is read straight away.
    if (!saved)
        m_failureReason = std::strerror(errno);
    return saved;
}

void KeywordCategories::reportFailuresOnStandardError() {
    m_failuresOnStandardError = true;
    // Clearing the set means a file already reported in a box is reported again on standard error.
    m_failedFiles.clear();
}

void KeywordCategories::SaveSeedEditor(const EditorChange& change) {
    const Text path = m_state.seedPath();
    const bool saved = saveSlot(m_seed, path, change);
    // Report the status first: the first failure's box should find it already in place.
    m_window.setText(Editor::Status, saved ? gbk("  当前状态： 更新并保存了 种子关键词！")
                                           : gbk("  当前状态： 保存 种子关键词 失败！"));
    if (!saved)
        reportFailure(path);
}

void KeywordCategories::SaveResultsEditor(const EditorChange& change) {
    const Text path = m_state.resultPath();
    const bool saved = saveSlot(m_results, path, change);
    // A successful results save leaves the status line as it was, unlike a seed save.
    if (saved)
        return;
    m_window.setText(Editor::Status, gbk("  当前状态： 保存 括展关键词 失败！"));
    reportFailure(path);
}

void KeywordCategories::reportFailure(const Text& path) {
    // One box per file and run; "data/jg-1.txt" and the start-up form name the same file.
    const Text key =
        path.empty() || path.front() == '/' ? path : dataPath(m_state.programFolder(), path);
    // insert gives false for a key already present, so later failures of that file in this run add
    // no further report. The caller has already updated the status line.
    if (!m_failedFiles.insert(key).second)
        return;
    if (m_failuresOnStandardError) {
        std::fprintf(stderr, "lanzhou: cannot save %s: %s\n", path.c_str(),
                     m_failureReason.c_str());
        return;
    }
    m_window.showMessage(gbk("无法保存文件：\r\n") + path +
                             gbk("\r\n\r\n请检查 data 文件夹是否存在，文件是否只读！"),
                         gbk("保存失败"), MessageButtons::Ok);
}

void KeywordCategories::copy(Editor editor, const char* successText, const char* successStatus,
                             const char* failureStatus) {
    // An empty clipboard callback counts as a failed copy and is never called.
    const bool copied = m_clipboard && m_clipboard(m_window.readText(editor));
    if (copied)
        m_window.showMessage(gbk(successText), gbk("剪切关键词成功！"), MessageButtons::Ok);
    else
        m_window.showMessage(gbk("没有剪切成功"), gbk("没有剪切成功！"), MessageButtons::Ok);
    m_window.setText(Editor::Status, gbk(copied ? successStatus : failureStatus));
}

void KeywordCategories::CopySeedEditor() {
    copy(Editor::Seed, "已经将 种子关键词结果 存放在剪切版中",
         "  当前状态： 剪切 种子关键词到剪切版 成功！",
         "  当前状态： 剪切 种子键词到剪切版 失败！");
}

void KeywordCategories::CopyResultsEditor() {
    copy(Editor::Results, "已经将 括展关键词结果 存放在剪切版中",
         "  当前状态： 剪切 括展关键词到剪切版 成功！",
         "  当前状态： 剪切 括展关键词到剪切版 失败！");
}

void KeywordCategories::ShowSeedEditorHint() {
    m_window.setText(Editor::Status, gbk("  当前状态： 双击此处 即可复制 种子关键词的内容 ！"));
}

void KeywordCategories::ShowResultsEditorHint() {
    m_window.setText(
        Editor::Status,
        gbk("  当前状态： 双击此处、即可复制、已经抓取到的、这些括展关键词、的内容 ！"));
}

} // namespace lanzhou
