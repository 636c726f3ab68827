#include "Refine.h"

#include "Gbk.h"
#include "LineWalker.h"
#include "SeedMatcher.h"
#include "Text.h"
#include "Worker.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>
#include <vector>

namespace lanzhou {

namespace {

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
    window.appendText(Editor::Status, done + countText(left) + gbk(" 个结果关键词！"));
}

// Marks the lines to keep: the last copy of every non-empty line, and every empty line. Walking
// from the end, the first sighting of a line is its last copy. The lines are first spread over
// buckets by hash (equal lines share a bucket, and each bucket keeps the lines' order), so each
// bucket's open-addressing table stays small enough for the cache whatever the list's length.
std::vector<uint8_t> lastCopies(const std::vector<std::string_view>& lines) {
    const size_t count = lines.size();
    std::vector<uint8_t> keep(count, 1);
    std::vector<uint64_t> hashes(count);
    const std::hash<std::string_view> hasher;
    for (size_t i = 0; i < count; ++i)
        hashes[i] = hasher(lines[i]);

    // About 2,048 lines a bucket.
    const unsigned bucketBits = std::min(12, static_cast<int>(std::bit_width(count / 2048)));
    const auto bucketOf = [&](uint64_t hash) {
        return bucketBits == 0 ? 0 : static_cast<size_t>(hash >> (64 - bucketBits));
    };
    std::vector<uint32_t> bucketStart((size_t{1} << bucketBits) + 1, 0);
    for (size_t i = 0; i < count; ++i)
        if (!lines[i].empty())
            ++bucketStart[bucketOf(hashes[i]) + 1];
    for (size_t b = 1; b < bucketStart.size(); ++b)
        bucketStart[b] += bucketStart[b - 1];
    // Each bucket's lines in list order, with their hashes beside them, so a bucket is read
    // straight through and the lines themselves are only touched to confirm a repeat.
    std::vector<uint64_t> bucketHashes(bucketStart.back());
    std::vector<uint32_t> bucketLines(bucketStart.back());
    std::vector<uint32_t> fill(bucketStart.begin(), bucketStart.end() - 1);
    for (size_t i = 0; i < count; ++i) {
        if (lines[i].empty())
            continue;
        const uint32_t at = fill[bucketOf(hashes[i])]++;
        bucketHashes[at] = hashes[i];
        bucketLines[at] = static_cast<uint32_t>(i);
    }

    // Slots hold hash bits above the probe bits with the line number + 1; 0 marks a free slot.
    std::vector<uint64_t> slots;
    for (size_t b = 0; b + 1 < bucketStart.size(); ++b) {
        const size_t capacity = std::bit_ceil(size_t{bucketStart[b + 1] - bucketStart[b]} * 2 + 16);
        const size_t mask = capacity - 1;
        slots.assign(capacity, 0);
        for (size_t k = bucketStart[b + 1]; k-- > bucketStart[b];) {
            const uint64_t hash = bucketHashes[k];
            const uint32_t i = bucketLines[k];
            const uint64_t tag = (hash >> 16) << 32;
            for (size_t pos = hash & mask;; pos = (pos + 1) & mask) {
                const uint64_t slot = slots[pos];
                if (slot == 0) {
                    slots[pos] = tag | (uint64_t{i} + 1);
                    break;
                }
                if ((slot >> 32) == (tag >> 32) && lines[(slot & 0xFFFFFFFFu) - 1] == lines[i]) {
                    keep[i] = 0;
                    break;
                }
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
    const auto seeds = SplitLineViews(seedText);

    // One automaton pass per line instead of one search per seed; whether a line passes does not
    // depend on which seed matches first, so the output is the same. The lines are counted and
    // judged in the same walk, before the window hears of the run: the snapshot cannot change.
    SeedMatcher matcher(seeds);
    std::vector<std::string_view> passing;
    size_t resultCount = 0;
    LineWalker results(resultText);
    for (std::string_view line; results.next(line); ++resultCount)
        if (matcher.matches(line))
            passing.push_back(line);

    window.setText(Editor::Status, gbk("  现在开始对 ") + countText(resultCount) +
                                       gbk("行 关键词进行提纯操作，对比种子有 ") +
                                       countText(seeds.size()) + gbk(" 个，"));
    window.setText(Editor::Results, Text());
    Text buffer;
    for (const auto line : passing)
        appendLine(window, buffer, line);
    reportLeft(window, gbk(" 提纯完成，现在还有 "));
}

void RunDuplicateRemoval(WindowOps& window) {
    const Text resultText = window.readText(Editor::Results);
    const auto lines = SplitLineViews(resultText);
    window.setText(Editor::Status, gbk("  现在开始对 ") + countText(lines.size()) +
                                       gbk("行 关键词进行去重复操作，"));
    window.setText(Editor::Results, Text());

    const auto keep = lastCopies(lines);
    Text buffer;
    for (size_t i = 0; i < lines.size(); ++i)
        if (keep[i])
            appendLine(window, buffer, lines[i]);
    reportLeft(window, gbk(" 去重复完成，现在还有 "));
}

} // namespace lanzhou
