/*
 * Runs the merge subcommand: reads a seeds file and every given shard output, hands them to
 * MergeShards, and streams the merged bytes into an Output that goes to standard output or to a
 * temporary file renamed over the target. Every read or open failure returns a usage error before
 * anything is written. A merge failure abandons the output, so a named target stays as it was.
 */
#include "Commands.h"

#include "Files.h"
#include "Output.h"
#include "Shard.h"

#include <cstdio>

namespace lanzhou::cli {

int RunMergeCommand(const MergeArguments& a) {
    const std::string command = "merge";
    std::string error;
    // Counts the sources that read standard input; with the seeds and one input both "-", the
    // count is 2 and the run is refused.
    int fromStandardInput = a.seedsFile == "-";
    for (const std::string& input : a.inputs)
        fromStandardInput += input == "-";
    if (fromStandardInput > 1)
        return usageError(command, "only one of the seeds and the inputs can be standard input");
    const std::optional<std::string> seedBytes = readInput(a.seedsFile, &error);
    if (!seedBytes)
        return usageError(command, error);
    const Text seeds = linesFromFileBytes(*seedBytes);
    std::vector<ShardOutput> parts;
    for (const std::string& input : a.inputs) {
        std::optional<std::string> bytes = readInput(input, &error);
        if (!bytes)
            return usageError(command, error);
        parts.push_back({input == "-" ? "standard input" : input, std::move(*bytes)});
    }

    Output output;
    if (a.output.empty() || a.output == "-")
        output.openStandardOutput();
    else if (!output.openFile(a.output, &error))
        return usageError(command, error);
    size_t bytes = 0;
    if (!MergeShards(
            parts, seeds,
            [&](std::string_view piece) {
                // The byte count shown at the end is summed here as pieces pass through.
                bytes += piece.size();
                output.write(piece);
            },
            &error)) {
        output.abandon();
        return usageError(command, error);
    }
    if (!output.finish(&error)) {
        std::fprintf(stderr, "lanzhou-cli merge: %s\n", error.c_str());
        return kExitFailure;
    }
    if (!a.quiet)
        std::fprintf(stderr, "lanzhou-cli merge: %zu parts, %zu bytes\n", parts.size(), bytes);
    return kExitOk;
}

} // namespace lanzhou::cli
