#include "Refine.h"

#include "Gbk.h"
#include "SeedMatcher.h"
#include "Text.h"
#include "Worker.h"

#include <string_view>
#include <unordered_set>
#include <vector>

namespace lanzhou {

namespace {

// The run's own status texts, converted once per process.
struct StatusTexts {
    Text scanFrom = gbk("  现在开始对 ");
    Text filterLines = gbk("行 关键词进行提纯操作，对比种子有 ");
    Text filterSeeds = gbk(" 个，");
    Text filterDone = gbk(" 提纯完成，现在还有 ");
    Text dedupeLines = gbk("行 关键词进行去重复操作，");
    Text dedupeDone = gbk(" 去重复完成，现在还有 ");
    Text keywordsLeft = gbk(" 个结果关键词！");
};

const StatusTexts& texts() {
    static const StatusTexts instance;
    return instance;
}

Text countText(size_t count) {
    return IntToText(static_cast<int32_t>(count));
}

// Appends one surviving line with its CR LF, reusing one buffer for the whole run.
void appendLine(WindowOps& window, Text& buffer, std::string_view line) {
    buffer.assign(line);
    buffer += "\r\n";
    window.appendText(Editor::Results, buffer);
}

// Re-reads the results editor, whatever it holds now, and reports how many lines are left.
void reportLeft(WindowOps& window, const Text& done) {
    const Text now = window.readText(Editor::Results);
    const size_t left = SplitLineViews(now).size();
    window.appendText(Editor::Status, done + countText(left) + texts().keywordsLeft);
}

} // namespace

void StartSeedFilter(WindowOps& window) {
    startWorker([&window] { RunSeedFilter(window); });
}

void StartDuplicateRemoval(WindowOps& window) {
    startWorker([&window] { RunDuplicateRemoval(window); });
}

void RunSeedFilter(WindowOps& window) {
    const Text seedText = window.readText(Editor::Seed);
    const Text resultText = window.readText(Editor::Results);
    const auto seeds = SplitLineViews(seedText);
    const auto results = SplitLineViews(resultText);
    const auto& t = texts();
    window.setText(Editor::Status, t.scanFrom + countText(results.size()) + t.filterLines +
                                       countText(seeds.size()) + t.filterSeeds);
    window.setText(Editor::Results, Text());

    // One automaton pass per line instead of one search per seed; whether a line passes does not
    // depend on which seed matches first, so the output is the same.
    SeedMatcher matcher(seeds);
    Text buffer;
    for (const auto line : results)
        if (matcher.matches(line))
            appendLine(window, buffer, line);
    reportLeft(window, t.filterDone);
}

void RunDuplicateRemoval(WindowOps& window) {
    const Text resultText = window.readText(Editor::Results);
    const auto lines = SplitLineViews(resultText);
    const auto& t = texts();
    window.setText(Editor::Status, t.scanFrom + countText(lines.size()) + t.dedupeLines);
    window.setText(Editor::Results, Text());

    // Walking from the end, the first sighting of a line is its last copy, the one that stays.
    // Empty lines are never the same as each other, so they all stay.
    std::vector<bool> keep(lines.size(), true);
    std::unordered_set<std::string_view> seen;
    seen.reserve(lines.size());
    for (size_t i = lines.size(); i-- > 0;)
        if (!lines[i].empty() && !seen.insert(lines[i]).second)
            keep[i] = false;

    Text buffer;
    for (size_t i = 0; i < lines.size(); ++i)
        if (keep[i])
            appendLine(window, buffer, lines[i]);
    reportLeft(window, t.dedupeDone);
}

} // namespace lanzhou
