/*
 * Turns the window program's command-line arguments into StartOptions, then into the crawl context
 * and working folder they ask for. parseStartOptions walks the arguments once and stops at the
 * first one it cannot use, leaving the rest unread. crawlContextFor checks the source name through
 * MakeSource only after parsing, so a missing source value is reported with the same list of names
 * as a wrong one.
 */
#include "StartOptions.h"

#include <filesystem>
#include <system_error>

namespace lanzhou {

namespace {

// "--name=value" or "--name value": the value, or false when none follows.
bool takeValue(const std::vector<std::string>& arguments, size_t& i, const std::string& name,
               std::string* value) {
    // The equals form needs the name followed by '='; for "--data=" the value is empty, which the
    // caller then rejects.
    const std::string& argument = arguments[i];
    if (argument.size() > name.size() && argument.compare(0, name.size() + 1, name + "=") == 0) {
        *value = argument.substr(name.size() + 1);
        return true;
    }
    if (i + 1 >= arguments.size())
        return false;
    *value = arguments[++i];
    return true;
}

bool isOption(const std::string& argument, const std::string& name) {
    return argument == name || argument.compare(0, name.size() + 1, name + "=") == 0;
}

} // namespace

StartOptions parseStartOptions(const std::vector<std::string>& arguments) {
    StartOptions options;
    // The loop stops at the first error, so only one problem is reported.
    for (size_t i = 0; i < arguments.size() && options.error.empty(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (isOption(argument, "--data")) {
            if (!takeValue(arguments, i, "--data", &options.dataFolder) ||
                options.dataFolder.empty())
                options.error = "--data needs a folder";
        } else if (isOption(argument, "--source")) {
            // A missing value is checked like a wrong one, so the user sees the valid names.
            std::string value;
            // A --source without a value becomes an empty name rather than no option, so
            // crawlContextFor still checks and rejects it.
            options.source = takeValue(arguments, i, "--source", &value) ? value : "";
        } else if (!argument.empty() && argument[0] == '-') {
            options.error = "unknown option " + argument;
        } else {
            options.error = "unexpected argument " + argument;
        }
    }
    return options;
}

bool crawlContextFor(const StartOptions& options, std::shared_ptr<const CrawlContext>* context,
                     std::string* error) {
    // Cleared first, so the context is null both without --source and after a failed lookup.
    context->reset();
    if (!options.source)
        return true;
    std::shared_ptr<const Source> source = MakeSource(*options.source, error);
    if (!source)
        return false;
    auto chosen = std::make_shared<CrawlContext>();
    chosen->source = std::move(source);
    *context = std::move(chosen);
    return true;
}

std::string startOptionsHelp() {
    std::string presets;
    // Names are joined with ", "; no separator goes before the first one.
    for (const SourcePreset& preset : SourcePresets())
        presets += std::string(presets.empty() ? "" : ", ") + std::string(preset.name);
    return "Usage: lanzhou [--data FOLDER] [--source NAME|suggest:TEMPLATE]\n"
           "Keyword research: crawl a search service's related searches level by level.\n"
           "\n"
           "The program keeps its settings, seeds and results in the data folder under its\n"
           "working folder, which is the current folder unless --data names another.\n"
           "\n"
           "Options:\n"
           "  --data FOLDER  work in FOLDER, creating it when missing\n"
           "  --source NAME  where the crawl asks for related keywords: related (the original\n"
           "                 search service, the default), suggest:TEMPLATE (an OpenSearch\n"
           "                 suggestions URL with {searchTerms} in it) or a preset:\n"
           "                 " +
           presets +
           "\n"
           "  -h, --help     print this help and exit\n"
           "  --version      print the version and exit\n"
           "\n"
           "Qt's own options, such as -platform NAME, are accepted as well.\n";
}

bool enterDataFolder(const std::string& folder, std::string* error) {
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    // The folder is entered only if creating it succeeded; either failure gives one error line
    // with the system's message.
    if (!failure)
        std::filesystem::current_path(folder, failure);
    if (failure) {
        *error = "cannot work in " + folder + ": " + failure.message();
        return false;
    }
    return true;
}

} // namespace lanzhou
