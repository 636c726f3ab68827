#include "Commands.h"

#include "Files.h"
#include "LineWalker.h"
#include "Output.h"
#include "Refine.h"
#include "TextWindow.h"

#include <cstdio>

namespace lanzhou::cli {

int RunRefineCommand(const RefineArguments& arguments, bool filter) {
    const std::string command = filter ? "filter" : "dedupe";
    if (filter && arguments.seedsFile == "-" && arguments.input == "-")
        return usageError(command, "--seeds and the input cannot both be standard input");
    std::string error;
    Text seeds;
    if (filter) {
        const std::optional<std::string> bytes = readInput(arguments.seedsFile, &error);
        if (!bytes)
            return usageError(command, error);
        seeds = linesFromFileBytes(*bytes);
    }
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
    TextWindow window(std::move(seeds), std::move(results));
    if (filter)
        RunSeedFilter(window);
    else
        RunDuplicateRemoval(window);
    output.write(encodeAs(window.results(), encoding));
    if (!output.finish(&error)) {
        std::fprintf(stderr, "lanzhou-cli %s: %s\n", command.c_str(), error.c_str());
        return kExitFailure;
    }
    if (!arguments.quiet)
        std::fprintf(stderr, "lanzhou-cli %s: %zu lines read, %zu kept\n", command.c_str(), before,
                     countLines(window.results()));
    return kExitOk;
}

} // namespace lanzhou::cli
