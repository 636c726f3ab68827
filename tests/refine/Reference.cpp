/*
 * Plain versions of the seed filter and of duplicate removal, driven through WindowOps: each reads
 * its editors once into line lists, writes an opening status, clears Results, appends each kept
 * line with CR LF, then reads Results again for the closing count, so lines typed in meanwhile are
 * counted.
 */
#include "Reference.h"

#include "Gbk.h"
#include "Text.h"

namespace lanzhou::test {

void referenceSeedFilter(WindowOps& window) {
    const LineList seeds = SplitLines(window.readText(Editor::Seed));
    const LineList results = SplitLines(window.readText(Editor::Results));
    const auto r = static_cast<int32_t>(results.size());
    const auto s = static_cast<int32_t>(seeds.size());
    window.setText(Editor::Status, gbk("  现在开始对 ") + IntToText(r) +
                                       gbk("行 关键词进行提纯操作，对比种子有 ") + IntToText(s) +
                                       gbk(" 个，"));
    window.setText(Editor::Results, "");
    for (const auto& line : results) {
        for (const auto& seed : seeds) {
            // The break keeps a line that several seeds match to one append; FindText finds an
            // empty seed in any non-empty line but never in an empty one.
            if (FindText(line, seed) != -1) {
                window.appendText(Editor::Results, line + "\r\n");
                break;
            }
        }
    }
    const auto n = static_cast<int32_t>(SplitLines(window.readText(Editor::Results)).size());
    window.appendText(Editor::Status,
                      gbk(" 提纯完成，现在还有 ") + IntToText(n) + gbk(" 个结果关键词！"));
}

void referenceDuplicateRemoval(WindowOps& window) {
    const LineList lines = SplitLines(window.readText(Editor::Results));
    const size_t n = lines.size();
    window.setText(Editor::Status, gbk("  现在开始对 ") + IntToText(static_cast<int32_t>(n)) +
                                       gbk("行 关键词进行去重复操作，"));
    window.setText(Editor::Results, "");
    for (size_t i = 0; i + 1 < n; ++i) {
        bool repeated = false;
        for (size_t j = i + 1; j < n && !repeated; ++j)
            repeated = lines[i].size() == lines[j].size() && FindText(lines[j], lines[i]) != -1;
        if (!repeated)
            window.appendText(Editor::Results, lines[i] + "\r\n");
    }
    // The last line has no later copy to defer to, so it always stays; the check only guards the
    // empty editor.
    if (n >= 1)
        window.appendText(Editor::Results, lines[n - 1] + "\r\n");
    const auto m = static_cast<int32_t>(SplitLines(window.readText(Editor::Results)).size());
    window.appendText(Editor::Status,
                      gbk(" 去重复完成，现在还有 ") + IntToText(m) + gbk(" 个结果关键词！"));
}

} // namespace lanzhou::test
