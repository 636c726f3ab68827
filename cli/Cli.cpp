#include "Cli.h"

#include "Commands.h"
#include "Version.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <map>

namespace lanzhou::cli {

namespace {

const std::map<std::string, Encoding> kEncodings = {{"gbk", Encoding::Gbk},
                                                    {"utf-8", Encoding::Utf8}};

// Accepts only `names`; CLI11's own member check would print its list into every option's help.
CLI::Validator oneOf(std::vector<std::string> names) {
    return CLI::Validator(
        [names](std::string& value) -> std::string {
            for (const std::string& name : names)
                if (value == name)
                    return {};
            std::string list;
            for (const std::string& name : names)
                list += (list.empty() ? "" : ", ") + name;
            return "must be one of " + list + ", not '" + value + "'";
        },
        "", "");
}

void addEncoding(CLI::App& command, std::optional<Encoding>& encoding, const std::string& help) {
    command
        .add_option_function<std::string>(
            "--encoding", [&encoding](const std::string& name) { encoding = kEncodings.at(name); },
            help)
        ->type_name("gbk|utf-8")
        ->check(oneOf({"gbk", "utf-8"}));
}

void addRefine(CLI::App& app, const std::string& name, const std::string& description,
               RefineArguments& a, bool seeds) {
    CLI::App& command = *app.add_subcommand(name, description);
    command.footer("");
    command
        .add_option("input", a.input, "Results file, GBK or UTF-8; - or none is standard input.")
        ->type_name("INPUT");
    if (seeds)
        command
            .add_option("--seeds", a.seedsFile,
                        "Seeds file, one per line, GBK or UTF-8; - is standard input.")
            ->type_name("FILE")
            ->required();
    command.add_option("--output", a.output, "Write to FILE instead of standard output.")
        ->type_name("FILE");
    addEncoding(command, a.encoding, "Output encoding (default: the input's).");
    command.add_flag("--quiet,-q", a.quiet, "No summary on standard error.");
}

constexpr char kCommands[] = "crawl, filter and dedupe";

// CLI11 messages may run over lines; the program's rule is one line per problem.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

int RunCli(int argc, char** argv) {
    CLI::App app("Keyword research from the command line: crawls related keywords like the "
                 "lanzhou window, and runs its seed filter and duplicate removal on files.",
                 "lanzhou-cli");
    app.set_version_flag("--version", std::string("lanzhou-cli ") + kVersion);
    app.require_subcommand(1, 1);
    app.footer("Run 'lanzhou-cli COMMAND --help' for a command's options.");

    RefineArguments filter;
    RefineArguments dedupe;
    addRefine(app, "filter", "Keep the results that contain a seed (the window's 结果提纯).",
              filter, true);
    addRefine(app, "dedupe",
              "Drop repeated results, keeping each last copy (the window's 去除重复).", dedupe,
              false);

    // CLI11 would call an unknown command a missing one.
    const std::string first = argc > 1 ? argv[1] : "";
    if (!first.empty() && first[0] != '-' && first != "crawl" && first != "filter" &&
        first != "dedupe")
        return usageError("", std::string("unknown command '") + argv[1] + "'; the commands are " +
                                  kCommands);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string command;
        for (const CLI::App* sub : app.get_subcommands())
            command = sub->get_name();
        return usageError(command, oneLine(e.what()));
    }

    if (app.got_subcommand("filter"))
        return RunRefineCommand(filter, true);
    return RunRefineCommand(dedupe, false);
}

} // namespace lanzhou::cli
