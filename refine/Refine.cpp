#include "Refine.h"

#include "Gbk.h"
#include "LineWalker.h"
#include "SeedMatcher.h"
#include "Text.h"
#include "Worker.h"

#include <bit>
#include <functional>
#include <string_view>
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
    const size_t left = countLines(window.readText(Editor::Results));
    window.appendText(Editor::Status, done + countText(left) + texts().keywordsLeft);
}

// Marks the lines to keep: the last copy of every non-empty line, and every empty line. Walking
// from the end, the first sighting of a line is its last copy. An open-addressing table of line
// numbers with their hashes beside them keeps the probes in one array and the compares rare.
std::vector<uint8_t> lastCopies(const std::vector<std::string_view>& lines) {
    std::vector<uint8_t> keep(lines.size(), 1);
    const size_t capacity = std::bit_ceil(lines.size() * 2 + 16);
    const size_t mask = capacity - 1;
    // High half: hash; low half: line number + 1, 0 for a free slot.
    std::vector<uint64_t> slots(capacity, 0);
    const std::hash<std::string_view> hasher;
    for (size_t i = lines.size(); i-- > 0;) {
        const std::string_view line = lines[i];
        if (line.empty())
            continue;
        const size_t hash = hasher(line);
        const uint64_t tag = uint64_t{static_cast<uint32_t>(hash >> 32)} << 32;
        for (size_t pos = hash & mask;; pos = (pos + 1) & mask) {
            const uint64_t slot = slots[pos];
            if (slot == 0) {
                slots[pos] = tag | (i + 1);
                break;
            }
            if ((slot & ~0xFFFFFFFFull) == tag && lines[(slot & 0xFFFFFFFFull) - 1] == line) {
                keep[i] = 0;
                break;
            }
        }
    }
    return keep;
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
    const auto seeds = lineViews(seedText);
    const auto results = lineViews(resultText);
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
    const auto lines = lineViews(resultText);
    const auto& t = texts();
    window.setText(Editor::Status, t.scanFrom + countText(lines.size()) + t.dedupeLines);
    window.setText(Editor::Results, Text());

    const auto keep = lastCopies(lines);
    Text buffer;
    for (size_t i = 0; i < lines.size(); ++i)
        if (keep[i])
            appendLine(window, buffer, lines[i]);
    reportLeft(window, t.dedupeDone);
}

} // namespace lanzhou
