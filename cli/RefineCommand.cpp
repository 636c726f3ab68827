#include "Commands.h"

#include "Duplicates.h"
#include "Files.h"
#include "LineWalker.h"
#include "ListFilter.h"
#include "Output.h"
#include "Refine.h"
#include "TextWindow.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace lanzhou::cli {

namespace {

// The entries of a stop-word or include list file; nothing with `error` set when unreadable.
std::unique_ptr<ListMatcher> readList(const std::string& path, std::string* error) {
    const std::optional<std::string> bytes = readInput(path, error);
    if (!bytes)
        return nullptr;
    return std::make_unique<ListMatcher>(ParseListEntries(linesFromFileBytes(*bytes)));
}

} // namespace

int RunRefineCommand(const RefineArguments& arguments, bool filter) {
    const std::string command = filter ? "filter" : "dedupe";
    if (filter && arguments.seedsFile.empty() && arguments.includeFile.empty() &&
        arguments.excludeFile.empty())
        return usageError(command, "give --seeds, --include or --exclude");
    int fromStandardInput = arguments.input == "-";
    for (const std::string* file :
         {&arguments.seedsFile, &arguments.includeFile, &arguments.excludeFile})
        fromStandardInput += *file == "-";
    if (fromStandardInput > 1)
        return usageError(command, "only one of the input and the lists can be standard input");
    std::string error;
    Text seeds;
    if (!arguments.seedsFile.empty()) {
        const std::optional<std::string> bytes = readInput(arguments.seedsFile, &error);
        if (!bytes)
            return usageError(command, error);
        seeds = linesFromFileBytes(*bytes);
    }
    std::unique_ptr<ListMatcher> include;
    std::unique_ptr<ListMatcher> exclude;
    if (!arguments.includeFile.empty() && !(include = readList(arguments.includeFile, &error)))
        return usageError(command, error);
    if (!arguments.excludeFile.empty() && !(exclude = readList(arguments.excludeFile, &error)))
        return usageError(command, error);
    const std::optional<std::string> input = readInput(arguments.input, &error);
    if (!input)
        return usageError(command, error);
    bool inputUtf8 = false;
    Text results = linesFromFileBytes(*input, &inputUtf8);
    const Encoding encoding =
        arguments.encoding.value_or(inputUtf8 ? Encoding::Utf8 : Encoding::Gbk);

    Output output;
    if (arguments.output.empty())
        output.openStandardOutput();
    else if (!output.openFile(arguments.output, &error))
        return usageError(command, error);

    const size_t before = countLines(results);
    Text kept;
    try {
        if (filter && arguments.seedsFile.empty()) {
            kept = FilterByLists(results, include.get(), exclude.get());
        } else if (filter) {
            TextWindow window(std::move(seeds), std::move(results));
            RunSeedFilter(window);
            kept = include || exclude
                       ? FilterByLists(window.results(), include.get(), exclude.get())
                       : window.results();
        } else if (arguments.ignoreOrder) {
            WordSplitter splitter;
            kept = RemoveOrderBlindDuplicates(results, splitter);
        } else {
            TextWindow window(Text(), std::move(results));
            RunDuplicateRemoval(window);
            kept = window.results();
        }
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "lanzhou-cli %s: %s\n", command.c_str(), e.what());
        return kExitFailure;
    }
    output.write(encodeAs(kept, encoding));
    if (!output.finish(&error)) {
        std::fprintf(stderr, "lanzhou-cli %s: %s\n", command.c_str(), error.c_str());
        return kExitFailure;
    }
    if (!arguments.quiet)
        std::fprintf(stderr, "lanzhou-cli %s: %zu lines read, %zu kept\n", command.c_str(), before,
                     countLines(kept));
    return kExitOk;
}

} // namespace lanzhou::cli
