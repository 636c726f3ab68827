/*
 * Runs the filter and dedupe subcommands. The list comes either from a file or standard input and
 * goes to an Output, or it is a category's result file under --data that is rewritten in place.
 * Arguments are checked first, then seeds and include and exclude lists are read. A filter with
 * lists alone takes a streaming path through filterByLists. Everything else loads the whole list,
 * runs seed filtering, list filtering, or order-blind or window-style duplicate removal, and
 * writes the kept lines in the chosen encoding. Unless quiet, counts of lines read and kept go to
 * standard error.
 */
#include "Commands.h"

#include "Duplicates.h"
#include "Files.h"
#include "LineWalker.h"
#include "ListFilter.h"
#include "Output.h"
#include "Refine.h"
#include "Storage.h"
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
    // The file's bytes become lines before they are parsed into entries.
    return std::make_unique<ListMatcher>(ParseListEntries(linesFromFileBytes(*bytes)));
}

// The problem with the arguments of a refinement in place on a category, if any.
std::optional<std::string> categoryProblem(const RefineArguments& a) {
    // Without --data, a nonzero --category is the only possible problem. With --data, the category
    // must be 1 to 20, and input, output and encoding must stay at their defaults because the file
    // is rewritten in its own form.
    if (a.dataFolder.empty())
        return a.category != 0 ? std::optional<std::string>("--category needs --data")
                               : std::nullopt;
    if (a.category < 1 || a.category > 20)
        return "--data needs --category 1 to 20";
    if (a.input != "-" || !a.output.empty() || a.encoding)
        return "--data works on the category's result file in place, in the window's form; it "
               "takes no INPUT, --output or --encoding";
    return std::nullopt;
}

// The lists alone, straight from the input file to the output: a million results are neither
// copied nor held twice.
int filterByLists(const RefineArguments& arguments, ListMatcher* include, ListMatcher* exclude) {
    std::string error;
    InputBytes input;
    if (!input.open(arguments.input, &error))
        return usageError("filter", error);
    std::string_view bytes = input.view();
    Text converted;
    bool inputUtf8 = false;
    // Input whose lines are usable as they stand is filtered straight from the input's view; only
    // otherwise is it converted, and the conversion reports whether it was UTF-8.
    if (!linesAsTheyAre(bytes)) {
        converted = linesFromFileBytes(bytes, &inputUtf8);
        bytes = converted;
    }
    // Without --encoding, UTF-8 input is written back as UTF-8 and anything else as GBK.
    const Encoding encoding =
        arguments.encoding.value_or(inputUtf8 ? Encoding::Utf8 : Encoding::Gbk);
    Output output;
    if (arguments.output.empty() || arguments.output == "-")
        output.openStandardOutput();
    else if (!output.openFile(arguments.output, &error))
        return usageError("filter", error);
    const ListFilterCounts counts =
        FilterByLists(bytes, include, exclude, [&](std::string_view piece) {
            // GBK output writes each piece unchanged; other encodings convert each piece as it
            // comes.
            if (encoding == Encoding::Gbk)
                output.write(piece);
            else
                output.write(encodeAs(piece, encoding));
        });
    if (!output.finish(&error)) {
        std::fprintf(stderr, "lanzhou-cli filter: %s\n", error.c_str());
        return kExitFailure;
    }
    if (!arguments.quiet)
        std::fprintf(stderr, "lanzhou-cli filter: %zu lines read, %zu kept\n", counts.read,
                     counts.kept);
    return kExitOk;
}

} // namespace

int RunRefineCommand(const RefineArguments& arguments, bool filter) {
    const std::string command = filter ? "filter" : "dedupe";
    if (const std::optional<std::string> problem = categoryProblem(arguments))
        return usageError(command, *problem);
    const bool inPlace = !arguments.dataFolder.empty();
    const std::string data = inPlace ? dataPath(arguments.dataFolder, "data") : std::string();
    const std::string n = std::to_string(arguments.category);
    const std::string resultPath = data + "/jg-" + n + ".txt";
    // In place, the filter takes the category's seeds as the window's button does, unless a
    // list says otherwise.
    const bool categorySeeds = filter && inPlace && arguments.seedsFile.empty() &&
                               arguments.includeFile.empty() && arguments.excludeFile.empty();
    // A filter with no seeds, no include or exclude list, and no category seeds to fall back on
    // has nothing to filter by.
    if (filter && !categorySeeds && arguments.seedsFile.empty() && arguments.includeFile.empty() &&
        arguments.excludeFile.empty())
        return usageError(command, "give --seeds, --include or --exclude");
    // In place, the input argument is unused, so only the three list files count toward the single
    // allowed standard input.
    int fromStandardInput = arguments.input == "-" && !inPlace;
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
    } else if (categorySeeds) {
        const std::optional<Text> text = readCategoryFile(data + "/zz-" + n + ".txt", &error);
        if (!text)
            return usageError(command, error);
        seeds = *text;
    }
    std::unique_ptr<ListMatcher> include;
    std::unique_ptr<ListMatcher> exclude;
    if (!arguments.includeFile.empty() && !(include = readList(arguments.includeFile, &error)))
        return usageError(command, error);
    if (!arguments.excludeFile.empty() && !(exclude = readList(arguments.excludeFile, &error)))
        return usageError(command, error);
    // A list-only filter outside --data streams the input rather than loading it whole below.
    if (filter && arguments.seedsFile.empty() && !categorySeeds && !inPlace)
        return filterByLists(arguments, include.get(), exclude.get());
    Text results;
    Encoding encoding = Encoding::Gbk;
    if (inPlace) {
        // The window's bytes, GBK and CR LF as they stand, as its buttons see them.
        const std::optional<Text> text = readCategoryFile(resultPath, &error);
        if (!text)
            return usageError(command, error);
        results = *text;
    } else {
        std::optional<std::string> input = readInput(arguments.input, &error);
        if (!input)
            return usageError(command, error);
        bool inputUtf8 = false;
        results = linesFromFileBytes(std::move(*input), &inputUtf8);
        encoding = arguments.encoding.value_or(inputUtf8 ? Encoding::Utf8 : Encoding::Gbk);
    }

    Output output;
    // In place, no Output is opened; the category file is replaced through replaceCategoryFile.
    if (!inPlace && (arguments.output.empty() || arguments.output == "-"))
        output.openStandardOutput();
    else if (!inPlace && !output.openFile(arguments.output, &error))
        return usageError(command, error);

    // Counted before the results are moved into a window.
    const size_t before = countLines(results);
    Text kept;
    try {
        // Reached only in place with an include or exclude list, because the other list-only case
        // returned through filterByLists.
        if (filter && arguments.seedsFile.empty() && !categorySeeds) {
            kept = FilterByLists(results, include.get(), exclude.get());
        } else if (filter) {
            TextWindow window(std::move(seeds), std::move(results));
            RunSeedFilter(window);
            // Lists, when given, apply after the seed filter, to what it kept.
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
    bool finished = false;
    if (inPlace) {
        // In place, the kept text goes back unconverted, in the window's form.
        finished = replaceCategoryFile(resultPath, kept, &error);
    } else {
        if (encoding == Encoding::Gbk)
            output.write(kept);
        else
            output.write(encodeAs(kept, encoding));
        finished = output.finish(&error);
    }
    if (!finished) {
        std::fprintf(stderr, "lanzhou-cli %s: %s\n", command.c_str(), error.c_str());
        return kExitFailure;
    }
    if (!arguments.quiet)
        std::fprintf(stderr, "lanzhou-cli %s: %zu lines read, %zu kept\n", command.c_str(), before,
                     countLines(kept));
    return kExitOk;
}

} // namespace lanzhou::cli
