/*
 * Runs the group command. It reads an optional exclusion list and the input, opens the output,
 * then either groups result lines by the words they share or clusters crawl links by their graph.
 * Each group is written through GroupWriter, and the number written is reported on standard error
 * unless quiet is set. Usage problems return usageError's status, while a runtime_error from the
 * work or a failed output finish returns kExitFailure.
 */
#include "Commands.h"

#include "Files.h"
#include "GraphClusters.h"
#include "GroupWriter.h"
#include "LineWalker.h"
#include "ListFilter.h"
#include "Output.h"
#include "WordGroups.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace lanzhou::cli {

namespace {

constexpr char kCommand[] = "group";

// No format means text, and Xlsx falls back to text too.
GroupFormat groupFormat(std::optional<Format> format) {
    switch (format.value_or(Format::Txt)) {
    case Format::Csv:
        return GroupFormat::Csv;
    case Format::Jsonl:
        return GroupFormat::Jsonl;
    case Format::Txt:
    case Format::Xlsx: // not offered for groups
        break;
    }
    return GroupFormat::Txt;
}

// Where each line starts, four bytes a line: a million results must not cost many times their
// own size. The last entry is where a line after the last would start.
std::optional<std::vector<uint32_t>> lineStarts(std::string_view text) {
    // Keeps end + 2 below the uint32_t limit.
    if (text.size() > std::numeric_limits<uint32_t>::max() - 2)
        return std::nullopt;
    std::vector<uint32_t> starts;
    LineWalker lines(text);
    size_t end = 0;
    for (std::string_view line; lines.next(line);) {
        starts.push_back(static_cast<uint32_t>(line.data() - text.data()));
        end = static_cast<size_t>(line.data() - text.data()) + line.size();
    }
    // Each entry sits two bytes past the previous line's end, which is the CR LF when lines end
    // that way. For "ab\r\ncd" the starts are 0, 4 and 8, and line(1) is substr(4, 8 - 2 - 4),
    // which gives "cd".
    starts.push_back(static_cast<uint32_t>(end + 2));
    starts.shrink_to_fit();
    return starts;
}

int groupWords(const GroupArguments& arguments, std::vector<Text> excluded, Text results,
               Output& output, bool utf8, size_t& groups) {
    const std::optional<std::vector<uint32_t>> starts = lineStarts(results);
    if (!starts)
        return usageError(kCommand, "the input is over 4 GB");
    const auto line = [&](size_t i) {
        return std::string_view(results).substr((*starts)[i], (*starts)[i + 1] - 2 - (*starts)[i]);
    };
    GroupOptions options;
    // A minCount of zero or below becomes 1.
    options.minCount = static_cast<size_t>(std::max(arguments.minCount, 1));
    options.excludedWords = std::move(excluded);
    WordSplitter splitter;
    // Lines are passed by index and read through line, so only the offsets and the one text buffer
    // are held.
    const WordGroups found = GroupByWords(starts->size() - 1, line, options, splitter);
    GroupWriter writer(groupFormat(arguments.format), utf8, "word",
                       [&output](std::string_view bytes) { output.write(bytes); });
    writer.begin();
    for (size_t g = 0; g < found.size(); ++g) {
        writer.group(found.word(g), found.count(g));
        // Members are line indices, turned back into line text as they are written.
        found.forEachMember(g, [&](uint32_t i) { writer.member(line(i)); });
        writer.endGroup();
    }
    groups = found.size();
    return kExitOk;
}

int groupByGraph(const GroupArguments& arguments, const std::string& bytes, Output& output,
                 bool utf8, size_t& groups) {
    std::string error;
    // Crawl links are parsed from the raw input bytes, without the GBK conversion that the word
    // path applies.
    const std::optional<std::vector<CrawlLink>> links = ReadCrawlLinks(bytes, &error);
    if (!links)
        return usageError(kCommand, arguments.input + ": " + error);
    const std::vector<KeywordCluster> clusters = ClusterByGraph(*links);
    GroupWriter writer(groupFormat(arguments.format), utf8, "cluster",
                       [&output](std::string_view text) { output.write(text); });
    writer.begin();
    groups = 0;
    for (const KeywordCluster& cluster : clusters) {
        // Clusters below the minimum are skipped and not counted in groups.
        if (cluster.keywords.size() < static_cast<size_t>(std::max(arguments.minCount, 1)))
            continue;
        writer.group(cluster.name, cluster.keywords.size());
        for (const Text& keyword : cluster.keywords)
            writer.member(keyword);
        writer.endGroup();
        ++groups;
    }
    return kExitOk;
}

} // namespace

int RunGroupCommand(const GroupArguments& arguments) {
    if (arguments.byGraph && !arguments.excludeFile.empty())
        return usageError(kCommand, "--exclude leaves words out and does not go with --by-graph");
    // Standard input can be read to its end only once, so it cannot serve both.
    if (arguments.input == "-" && arguments.excludeFile == "-")
        return usageError(kCommand, "--exclude and the input cannot both be standard input");
    std::string error;
    std::vector<Text> excluded;
    if (!arguments.excludeFile.empty()) {
        const std::optional<std::string> bytes = readInput(arguments.excludeFile, &error);
        if (!bytes)
            return usageError(kCommand, error);
        excluded = ParseListEntries(linesFromFileBytes(*bytes));
    }
    std::optional<std::string> input = readInput(arguments.input, &error);
    if (!input)
        return usageError(kCommand, error);

    Output output;
    if (arguments.output.empty())
        output.openStandardOutput();
    else if (!output.openFile(arguments.output, &error))
        return usageError(kCommand, error);

    size_t groups = 0;
    int status = kExitOk;
    try {
        if (arguments.byGraph) {
            // Graph output defaults to UTF-8, whatever the input's encoding.
            const bool utf8 = arguments.encoding.value_or(Encoding::Utf8) == Encoding::Utf8;
            status = groupByGraph(arguments, *input, output, utf8, groups);
        } else {
            bool inputUtf8 = false;
            // GBK input becomes the text itself: a large input is held once, not twice.
            Text results = linesFromFileBytes(std::move(*input), &inputUtf8);
            // When the input was converted, its original bytes are still held here; dropping them
            // frees that copy before grouping starts.
            input.reset();
            // Text output follows the input's encoding, while other formats default to UTF-8. GBK
            // input with no format and no encoding given produces GBK, and with csv it produces
            // UTF-8.
            const Encoding fallback = !arguments.format || *arguments.format == Format::Txt
                                          ? (inputUtf8 ? Encoding::Utf8 : Encoding::Gbk)
                                          : Encoding::Utf8;
            const bool utf8 = arguments.encoding.value_or(fallback) == Encoding::Utf8;
            status = groupWords(arguments, std::move(excluded), std::move(results), output, utf8,
                                groups);
        }
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "lanzhou-cli %s: %s\n", kCommand, e.what());
        return kExitFailure;
    }
    if (status != kExitOk)
        return status;
    // A failed finish makes the run fail even after every group was written.
    if (!output.finish(&error)) {
        std::fprintf(stderr, "lanzhou-cli %s: %s\n", kCommand, error.c_str());
        return kExitFailure;
    }
    if (!arguments.quiet)
        std::fprintf(stderr, "lanzhou-cli %s: %zu groups\n", kCommand, groups);
    return kExitOk;
}

} // namespace lanzhou::cli
