#include "Configuration.h"

#include "Gbk.h"
#include "Storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lanzhou {

namespace {

constexpr int kDepthLine = 1;
constexpr int kDelayLine = 2;
constexpr int kFirstCategoryLine = 4;
constexpr int kCategoryCount = 20;

Text quoted(int32_t value) {
    return CharFromCode(34) + IntToText(value) + CharFromCode(34);
}

void comboSelected(AppState& state, WindowOps& window, const Text& itemText, int line,
                   const char* statusPrefix) {
    // The file gets the integer TextToInt yields for the item text, and the status line shows that
    // integer, not the raw text.
    const int32_t value = TextToInt(itemText);
    const bool stored = RewriteConfigurationLine(state, window, line, value);
    // Saying "updated" when the value never reached the file would report a failure as success.
    if (stored)
        window.setText(Editor::Status, gbk(statusPrefix) + quoted(value) + gbk(" ！"));
    else
        window.setText(Editor::Status, gbk("  当前状态： 配制文件 保存失败，设置没有更新！"));
}

} // namespace

int LoadConfiguration(AppState& state, WindowOps& window) {
    const LineList lines = SplitLines(ReadWholeFile(state.configurationPath()));
    const int count = static_cast<int>(lines.size());
    // A one-line file sets the depth but leaves the combos untouched; the combos are filled only
    // once both lines exist.
    if (count < kDepthLine)
        return count;
    state.setDepthSetting(lines[kDepthLine - 1]);
    if (count < kDelayLine)
        return count;
    state.setDelaySetting(lines[kDelayLine - 1]);
    window.setComboText(Combo::Depth, state.depthSetting());
    window.setComboText(Combo::Delay, state.delaySetting());
    for (int category = 1; category <= kCategoryCount; ++category) {
        const int line = kFirstCategoryLine + category - 1;
        if (count < line)
            break;
        window.setCategoryCaption(category, lines[line - 1]);
    }
    return count;
}

bool RewriteConfigurationLine(AppState& state, WindowOps& window, int line, int32_t value) {
    const Text path = state.configurationPath();
    ReadOutcome outcome{};
    LineList lines = SplitLines(ReadWholeFile(path, nullptr, &outcome));
    const bool inRange = line >= 1 && line <= static_cast<int>(lines.size());
    if (inRange)
        lines[line - 1] = IntToText(value);
    // A failed read gives no lines: writing them would empty the file of a second running copy.
    const bool written = outcome == ReadOutcome::Read && WriteWholeFile(path, JoinLines(lines));
    // Reloading whether or not the write worked brings the combos and captions back to what the
    // file holds.
    LoadConfiguration(state, window);
    return inRange && written;
}

void DepthComboSelected(AppState& state, WindowOps& window, const Text& itemText) {
    comboSelected(state, window, itemText, kDepthLine, "  当前状态： 种子关键词括展深度 更新为 ");
}

void DelayComboSelected(AppState& state, WindowOps& window, const Text& itemText) {
    comboSelected(state, window, itemText, kDelayLine,
                  "  当前状态： 和淘宝官方系统链接的延时处理时间 更新为 ");
}

Text wrongLineCountText(int lines) {
    return gbk("配制文件的 正确行数是 23 行！\r\n\r\n现在是 ") + quoted(lines) +
           gbk("行！【看一下是否有空行】\r\n\r\n如果你现在重启软件的话，将会产生不可预知的错误，"
               "建议您立即重设！");
}

Text wrongLineCountTitle() {
    return gbk("配制文件的 行数不对！");
}

Text saveFailedText() {
    return gbk("配制文件没有保存！\r\n\r\n文件正被另一个程序使用，或者是只读的；"
               "配制文件还是原来的内容，这次的修改没有生效。\r\n\r\n请关闭另一个程序"
               "或者去掉只读属性，再打开软件配置修改一次。");
}

Text saveFailedTitle() {
    return gbk("配制文件保存失败！");
}

Text defaultConfiguration() {
    LineList lines{"1", "2000", gbk("前 3 行是深度、延时和这行说明，4 - 23 行是分类名称")};
    for (int category = 1; category <= kCategoryCount; ++category)
        lines.push_back(gbk("分类") + IntToText(category));
    return JoinLines(lines);
}

bool writeDefaultConfigurationIfMissing(const Text& path) {
    struct stat st {};
    // Any existing entry counts, even one that is not a regular file.
    if (::stat(path.c_str(), &st) == 0)
        return true;
    // Write a temporary file and link it into place: link() never replaces an existing file, so
    // a file that appears meanwhile is kept, and the target is never seen half-written.
    const Text temporary = path + ".default-" + std::to_string(::getpid());
    if (!WriteWholeFile(temporary, defaultConfiguration()))
        return false;
    // EEXIST means a file appeared at path between the stat and the link, which still leaves a
    // file there, so it counts as success; the temporary is removed either way.
    const bool linked = ::link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST;
    ::unlink(temporary.c_str());
    return linked;
}

} // namespace lanzhou
