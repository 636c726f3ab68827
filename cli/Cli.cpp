/*
 * Builds the lanzhou-cli command line with CLI11. Each add function registers one subcommand whose
 * options write into an arguments struct held by RunCli. RunCli checks the leading arguments
 * itself, parses argv, turns parse errors into one-line usage errors, and hands the filled struct
 * to that command's runner. The oneOf and decimal validators replace CLI11's own checks so that
 * help stays short and numbers read as plain decimal. WrappingFormatter wraps every description
 * and footer to a fixed width.
 */
#include "Cli.h"

#include "Commands.h"
#include "Source.h"
#include "Version.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <map>
#include <memory>
#include <sstream>

namespace lanzhou::cli {

namespace {

// The --format callbacks look names up here with at(), which relies on oneOf having already
// refused any name that is not a key of this map.
const std::map<std::string, Format> kFormats = {
    {"txt", Format::Txt}, {"csv", Format::Csv}, {"jsonl", Format::Jsonl}, {"xlsx", Format::Xlsx}};
// Keys match the names that addEncoding passes to oneOf, so its callback finds every accepted
// name.
const std::map<std::string, Encoding> kEncodings = {{"gbk", Encoding::Gbk},
                                                    {"utf-8", Encoding::Utf8}};

// Accepts only `names`; CLI11's own member check would print its list into every option's help.
CLI::Validator oneOf(std::vector<std::string> names) {
    // An empty returned string accepts the value and any other string becomes the error message.
    // The two empty arguments give the validator no description or name to show in help. For
    // example, oneOf({"breadth", "novelty"}) given "depth" yields "must be one of breadth,
    // novelty, not 'depth'".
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

// 72 leaves room for the indent of the manual page, which shows each command's help as it stands.
constexpr size_t kHelpWidth = 72;

// `text` broken at spaces into lines of at most `width` characters (a longer word stands alone);
// its own line breaks are kept.
std::string wrapped(const std::string& text, size_t width) {
    std::string out;
    std::istringstream paragraphs(text);
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
        std::istringstream words(paragraph);
        // length counts the characters already on the current output line. It is reset for each
        // paragraph, because getline splits text at its own line breaks.
        size_t length = 0;
        for (std::string word; words >> word;) {
            // A word goes on a new line only when the current line is not empty and the word plus
            // one space would pass width. With width 10, "alpha beta gamma" gives "alpha beta"
            // (length 10, still allowed) and then "gamma" on the next line. A first word longer
            // than width is written whole.
            if (length > 0 && length + 1 + word.size() > width) {
                out += '\n';
                length = 0;
            } else if (length > 0) {
                out += ' ';
                ++length;
            }
            out += word;
            length += word.size();
        }
        // Every paragraph ends in a newline here, even an empty one. So "a\n\nb" keeps its blank
        // line as "a\n\nb\n" before the final trim.
        out += '\n';
    }
    // Drops the newline added after the last paragraph when the input did not end in one, so
    // wrapping never adds a trailing line break.
    if (!text.empty() && text.back() != '\n' && !out.empty())
        out.pop_back();
    return out;
}

// CLI11's help with every description and footer wrapped, so the help and the manual page made
// from it read well on an 80-column terminal.
class WrappingFormatter : public CLI::Formatter {
public:
    // Option names take 28 columns, so option and command descriptions are wrapped to the
    // remaining 44 of kHelpWidth.
    WrappingFormatter() { column_width(28); }
    std::string make_option_desc(const CLI::Option* option) const override {
        return wrapped(CLI::Formatter::make_option_desc(option), kHelpWidth - get_column_width());
    }
    // Builds the command's entry in the command list with CLI11's format_help, passing a wrapped
    // description so that commands line up with options in the same 44 columns.
    std::string make_subcommand(const CLI::App* command) const override {
        std::stringstream out;
        CLI::detail::format_help(
            out, command->get_display_name(true),
            wrapped(command->get_description(), kHelpWidth - get_column_width()),
            get_column_width());
        return out.str();
    }
    // The app's description and footer have no name column beside them, so they use the full
    // kHelpWidth.
    std::string make_description(const CLI::App* app) const override {
        return wrapped(CLI::Formatter::make_description(app), kHelpWidth);
    }
    std::string make_footer(const CLI::App* app) const override {
        return wrapped(CLI::Formatter::make_footer(app), kHelpWidth);
    }
};

// Joins the preset names with ", " for the --source help text, so that text follows SourcePresets
// without edits here.
std::string presetNames() {
    std::string names;
    for (const SourcePreset& preset : SourcePresets())
        names += (names.empty() ? "" : ", ") + std::string(preset.name);
    return names;
}

// Appended both to the program's footer and to crawl's footer, so the two help pages say the same
// thing.
constexpr char kEnvironment[] =
    "Environment: http_proxy and https_proxy (lower case; the upper-case HTTP_PROXY is ignored) "
    "name the proxy for http and https requests, all_proxy for both; no_proxy lists hosts to "
    "reach directly.";

// CLI11 reads integers the way C does, so "010" would be 8 and "0x10" 16; the program's numbers
// are plain decimal: leading zeros are dropped and anything but digits is refused.
CLI::Validator decimal() {
    // The validator is attached with transform rather than check, because it rewrites the value in
    // place before CLI11 converts it to a number.
    return CLI::Validator(
        [](std::string& value) -> std::string {
            // digits is the number of sign characters to skip, 0 or 1. An empty value, a lone
            // sign, or any non-digit after the sign is refused.
            const size_t digits = !value.empty() && (value[0] == '-' || value[0] == '+') ? 1 : 0;
            if (value.size() == digits ||
                value.find_first_not_of("0123456789", digits) != std::string::npos)
                return "'" + value + "' is not a decimal number";
            // Leading zeros after the sign are dropped, keeping one 0 when nothing else is left.
            // For example, "+007" becomes "+7", "-000" becomes "-0" and "010" becomes "10", which
            // CLI11 then reads as ten.
            const size_t first = value.find_first_not_of('0', digits);
            value = value.substr(0, digits) +
                    (first == std::string::npos ? std::string("0") : value.substr(first));
            return {};
        },
        "", "");
}

// The callback captures the caller's optional by reference, so that optional must outlive parsing.
// It is set only when --encoding is given, which leaves it empty otherwise so that each command
// can choose its own default.
void addEncoding(CLI::App& command, std::optional<Encoding>& encoding, const std::string& help) {
    command
        .add_option_function<std::string>(
            "--encoding", [&encoding](const std::string& name) { encoding = kEncodings.at(name); },
            help)
        ->type_name("gbk|utf-8")
        ->check(oneOf({"gbk", "utf-8"}));
}

void addCrawl(CLI::App& app, CrawlArguments& a) {
    // Every option writes into a field of a by reference. RunCli keeps a alive until
    // RunCrawlCommand has used it.
    CLI::App& crawl = *app.add_subcommand(
        "crawl", "Crawl related keywords of seeds, level by level, like the window's crawl.");
    crawl.add_option("seed", a.seeds, "Seed keywords (in the locale's encoding).");
    crawl
        .add_option("--seeds", a.seedsFile,
                    "Read seeds from FILE, one per line, GBK or UTF-8; - is standard input.")
        ->type_name("FILE");
    crawl
        .add_option("--data", a.dataFolder,
                    "Working folder of the window: read DIR/data/zz-N.txt and replace "
                    "DIR/data/jg-N.txt with the results (needs --category).")
        ->type_name("DIR");
    crawl.add_option("--category", a.category, "Category N (1 to 20) of --data.")
        ->transform(decimal())
        ->type_name("N");
    // capture_default_str records the field's current value as the default shown in help. That
    // value therefore comes from how CrawlArguments was initialised before this call.
    crawl
        .add_option("--source", a.source,
                    "Where related keywords come from: related (the original service), a "
                    "preset (" +
                        presetNames() +
                        ") or suggest:URL-TEMPLATE, an http or https URL holding {searchTerms}.")
        ->type_name("SOURCE")
        ->capture_default_str();
    crawl
        .add_option("--lang", a.language,
                    "The market's language, as zh-CN: fills a template's {language} and a "
                    "preset's language parameter (google hl, bing setlang and mkt, duckduckgo kl); "
                    "written in csv and jsonl records.")
        ->type_name("TAG");
    crawl
        .add_option("--region", a.region,
                    "The market's region, as CN: fills a template's {country} and a preset's "
                    "region parameter (google gl, bing mkt, duckduckgo kl).")
        ->type_name("CC");
    crawl.add_option("--depth", a.depth, "Levels to crawl, 1 to 15.")
        ->transform(decimal())
        ->type_name("N")
        ->capture_default_str();
    crawl.add_option("--delay", a.delayMs, "Least time between request starts, in milliseconds.")
        ->transform(decimal())
        ->type_name("MS")
        ->capture_default_str();
    crawl.add_option("--jobs", a.jobs, "Requests in flight at once, 1 to 64.")
        ->transform(decimal())
        ->type_name("N")
        ->capture_default_str();
    crawl
        .add_option("--retries", a.retries,
                    "Extra attempts after a failed connection, a time-out or HTTP 408, 429, 500, "
                    "502, 503, 504 or 520 to 524.")
        ->transform(decimal())
        ->type_name("N")
        ->capture_default_str();
    // The option stores the parsed Format through the callback. a.format keeps its initial value
    // when --format is absent, which the help text names as txt.
    crawl
        .add_option_function<std::string>(
            "--format", [&a](const std::string& name) { a.format = kFormats.at(name); },
            "txt: the window's bytes; csv or jsonl: one record per keyword with keyword, parent, "
            "seed, level, source and market; xlsx: those records as a workbook, to --output "
            "only (default: txt).")
        ->type_name("txt|csv|jsonl|xlsx")
        ->check(oneOf({"txt", "csv", "jsonl", "xlsx"}));
    addEncoding(crawl, a.encoding, "Output encoding (default: gbk for txt, utf-8 otherwise).");
    crawl
        .add_option("--output", a.output,
                    "Write to FILE (replaced only when the run ends) instead of standard output; "
                    "keywords that failed are listed in FILE.failed.")
        ->type_name("FILE");
    crawl
        .add_option("--state", a.state,
                    "Keep finished answers in FILE; run again with the same arguments to go on "
                    "where a stopped run ended.")
        ->type_name("FILE");
    crawl
        .add_option("--shard", a.shard,
                    "Crawl only the seeds that fall in shard K of N (by a hash of the seed, the "
                    "same on every machine); join the shards' csv or jsonl with 'merge'.")
        ->type_name("K/N");
    crawl
        .add_option("--cache", a.cache,
                    "Take answers from the answer cache FILE (SQLite) before asking, and keep new "
                    "ones in it; runs may share one cache, also at the same time.")
        ->type_name("FILE");
    crawl
        .add_option("--max-age", a.maxAge,
                    "Take only cached answers younger than AGE: a number and s, m, h or d, as "
                    "90m, 12h or 7d (default: any age).")
        ->type_name("AGE");
    crawl.add_flag("--every-line", a.everyLine,
                   "Ask every line, as the window does, instead of each distinct keyword once per "
                   "run (later lines with a keyword take its answer); for auditing a service whose "
                   "answers vary.");
    crawl
        .add_option("--budget", a.budget,
                    "Stop asking after N requests, retries included; the output holds what was "
                    "found by then.")
        ->transform(decimal())
        ->type_name("N");
    crawl
        .add_option("--order", a.order,
                    "breadth: level by level in the window's order; novelty: the keywords most "
                    "likely to bring keywords not seen yet first (within --depth), each answer "
                    "written once as it comes (default: breadth).")
        ->type_name("breadth|novelty")
        ->check(oneOf({"breadth", "novelty"}));
    crawl
        .add_option("--expand", a.expand,
                    "Also ask each first-level keyword with each modifier of the lists, comma-"
                    "separated: az (the keyword, a space, a to z and 0 to 9), questions (how, "
                    "what, ... before it), prepositions (for, with, ... after it), zh (怎么, "
                    "如何, ... before it; 多少钱, 价格, ... after it) or @FILE (your patterns, one "
                    "per line, {} for the keyword, # for comments). Records get a modifier "
                    "column.")
        ->type_name("LIST[,LIST...]");
    crawl
        .add_option("--expand-levels", a.expandLevels,
                    "Apply the modifiers to the first N levels (default 1).")
        ->transform(decimal())
        ->type_name("N");
    crawl.add_flag("--groups", a.groups,
                   "xlsx: add a Groups sheet, the keywords grouped by the words they contain.");
    crawl.add_flag("--quiet,-q", a.quiet, "No progress and no summary on standard error.");
    // The footer lists exit statuses first and then the proxy variables, separated by a blank line
    // that wrapped keeps.
    crawl.footer(std::string("Exit status: 0 done, 1 failed to finish, 2 bad arguments (nothing "
                             "was requested), 3 some keywords failed after their retries.\n\n") +
                 kEnvironment);
}

// One builder serves both filter and dedupe. With filter true it adds the seed, include and
// exclude lists; otherwise it adds --ignore-order. Both share input, --data, --category, --output,
// --encoding and --quiet.
void addRefine(CLI::App& app, const std::string& name, const std::string& description,
               RefineArguments& a, bool filter) {
    CLI::App& command = *app.add_subcommand(name, description);
    command.footer("");
    command
        .add_option("input", a.input, "Results file, GBK or UTF-8; - or none is standard input.")
        ->type_name("INPUT");
    if (filter) {
        command
            .add_option("--seeds", a.seedsFile,
                        "Keep the results that contain a seed of FILE (one per line, GBK or "
                        "UTF-8; - is standard input), as the window's filter button does; with "
                        "--data and no list, the category's seeds.")
            ->type_name("FILE");
        command
            .add_option("--include", a.includeFile,
                        "Keep only the results that contain an entry of FILE: one per line, GBK "
                        "or UTF-8, # starts a comment line; Chinese entries anywhere, Latin ones "
                        "in any case and as whole words (car: car price, not card).")
            ->type_name("FILE");
        command
            .add_option("--exclude", a.excludeFile,
                        "Drop the results that contain an entry of FILE (a stop-word list, as "
                        "for --include).")
            ->type_name("FILE");
    } else {
        command.add_flag("--ignore-order", a.ignoreOrder,
                         "Results made of the same words in any order (手机 价格, 价格手机) are "
                         "duplicates too; words by ICU's segmentation, compared after NFKC and "
                         "case folding.");
    }
    command
        .add_option("--data", a.dataFolder,
                    "Working folder of the window: work on DIR/data/jg-N.txt in place, with the "
                    "window's file locks, as its button does (needs --category).")
        ->type_name("DIR");
    command.add_option("--category", a.category, "Category N (1 to 20) of --data.")
        ->transform(decimal())
        ->type_name("N");
    command.add_option("--output", a.output, "Write to FILE instead of standard output.")
        ->type_name("FILE");
    addEncoding(command, a.encoding, "Output encoding (default: the input's).");
    command.add_flag("--quiet,-q", a.quiet, "No summary on standard error.");
}

void addGroup(CLI::App& app, GroupArguments& a) {
    // The description states both modes of the command, plain word grouping and --by-graph.
    CLI::App& command = *app.add_subcommand(
        "group", "Group results by the words they contain, most frequent word first; or, with "
                 "--by-graph, a crawl's keywords by the suggestion graph that ties them.");
    command.footer("");
    command
        .add_option("input", a.input,
                    "Results file, GBK or UTF-8 (with --by-graph: the csv or jsonl records of "
                    "'crawl --format'); - or none is standard input.")
        ->type_name("INPUT");
    command.add_flag("--by-graph", a.byGraph,
                     "Clusters of keywords tied by suggestions (Leiden community detection), "
                     "each named by its most connected keyword.");
    command
        .add_option("--exclude", a.excludeFile,
                    "Words of FILE (one per line, # starts a comment line) get no group.")
        ->type_name("FILE");
    command.add_option("--min", a.minCount, "Hide groups with fewer than N results.")
        ->transform(decimal())
        ->type_name("N")
        ->capture_default_str();
    command
        .add_option_function<std::string>(
            "--format", [&a](const std::string& name) { a.format = kFormats.at(name); },
            "txt: a heading line 'word (count)' per group and its results indented; csv: a row "
            "per result; jsonl: an object per group (default: txt).")
        ->type_name("txt|csv|jsonl")
        ->check(oneOf({"txt", "csv", "jsonl"}));
    addEncoding(command, a.encoding,
                "Output encoding (default: the input's for txt, utf-8 otherwise).");
    command.add_option("--output", a.output, "Write to FILE instead of standard output.")
        ->type_name("FILE");
    command.add_flag("--quiet,-q", a.quiet, "No summary on standard error.");
}

void addReport(CLI::App& app, ReportArguments& a) {
    CLI::App& command = *app.add_subcommand(
        "report", "Write one self-contained HTML page about crawl results: a summary, each "
                  "seed's keyword tree and wheel, word groups and a searchable table.");
    command.footer("Exit status: 0 done, 1 the report could not be written, 2 bad arguments or "
                   "input.");
    command
        .add_option("input", a.inputs,
                    "Crawl output (csv, jsonl or xlsx), or a plain keyword list (GBK or UTF-8); "
                    "- is standard input.")
        ->type_name("INPUT");
    command.add_option("--data", a.dataFolder, "Working folder of the window (needs --category).")
        ->type_name("DIR");
    command.add_option("--category", a.category, "Take category N's results file from --data.")
        ->type_name("N");
    command.add_option("--failed", a.failed, "A crawl's failed keywords (FILE.failed).")
        ->type_name("FILE");
    command.add_option("--output", a.output, "Write the page to FILE instead of standard output.")
        ->type_name("FILE");
    command.add_flag("--no-groups", a.noGroups,
                     "Leave out the word groups (their segmentation is the slow part).");
}

void addConvert(CLI::App& app, ConvertArguments& a) {
    CLI::App& command = *app.add_subcommand(
        "convert", "Convert crawl output or a keyword list between csv, jsonl and xlsx.");
    command.footer("Exit status: 0 done, 1 the output could not be written, 2 bad arguments or "
                   "input.");
    // The input is required here, unlike the other commands, so convert never falls back to
    // standard input when no input is named.
    command
        .add_option("input", a.input,
                    "Crawl output (csv, jsonl or xlsx) or a keyword list; - is standard input.")
        ->type_name("INPUT")
        ->required();
    // Both the form and its name check are required, so convert always has an explicit target
    // format.
    command
        .add_option_function<std::string>(
            "--format", [&a](const std::string& name) { a.format = kFormats.at(name); },
            "The output's form; xlsx goes to --output only.")
        ->type_name("csv|jsonl|xlsx")
        ->check(oneOf({"csv", "jsonl", "xlsx"}))
        ->required();
    command.add_option("--output", a.output, "Write to FILE instead of standard output.")
        ->type_name("FILE");
    command.add_flag("--groups", a.groups,
                     "xlsx: add a Groups sheet, the keywords grouped by the words they contain.");
}

void addMerge(CLI::App& app, MergeArguments& a) {
    CLI::App& command = *app.add_subcommand(
        "merge", "Join the csv or jsonl outputs of 'crawl --shard K/N' into one, in the order of "
                 "the seeds.");
    command.footer("");
    command.add_option("input", a.inputs, "The shards' outputs, all csv or all jsonl.")
        ->type_name("INPUT")
        ->required();
    command
        .add_option("--seeds", a.seedsFile,
                    "The seeds the shards were given, one per line, GBK or UTF-8; - is standard "
                    "input.")
        ->type_name("FILE")
        ->required();
    command.add_option("--output", a.output, "Write to FILE instead of standard output.")
        ->type_name("FILE");
    command.add_flag("--quiet,-q", a.quiet, "No summary on standard error.");
}

// Used in both unknown-command and unknown-option messages, so the list stays the same in each.
constexpr char kCommands[] = "crawl, filter, dedupe, group, report, convert and merge";

// CLI11 messages may run over lines; the program's rule is one line per problem.
std::string oneLine(std::string text) {
    // Inner line breaks become spaces and trailing spaces are trimmed, so "a\nb\n" reads "a b".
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
                 "lanzhou window, runs its seed filter and duplicate removal on files, and groups "
                 "results by word or by suggestion graph; writes reports and workbooks of them.",
                 "lanzhou-cli");
    // --version prints "lanzhou-cli " followed by kVersion through CLI11, and is caught below as
    // CallForVersion.
    app.set_version_flag("--version", std::string("lanzhou-cli ") + kVersion);
    // Exactly one command must be given. This is what lets the dispatch below treat dedupe as the
    // only case left.
    app.require_subcommand(1, 1);
    // Set before the commands are added, since each subcommand takes the app's formatter when it
    // is made.
    app.formatter(std::make_shared<WrappingFormatter>());
    app.footer(std::string("Run 'lanzhou-cli COMMAND --help' for a command's options.\n\n") +
               kEnvironment);

    // These structs live in RunCli's frame because the options hold references into them until the
    // chosen command has run.
    CrawlArguments crawl;
    RefineArguments filter;
    RefineArguments dedupe;
    GroupArguments group;
    addCrawl(app, crawl);
    addRefine(app, "filter",
              "Keep the results that contain a seed, as the window's filter button does.", filter,
              true);
    ReportArguments report;
    ConvertArguments convert;
    addReport(app, report);
    addConvert(app, convert);
    addRefine(app, "dedupe",
              "Drop repeated results, keeping each last copy, as the window's dedupe button does.",
              dedupe, false);
    addGroup(app, group);
    MergeArguments merge;
    addMerge(app, merge);

    // CLI11 would call an unknown command a missing one.
    const std::string first = argc > 1 ? argv[1] : "";
    // Only a first argument that does not start with '-' can be a command name. For example,
    // "lanzhou-cli crwal" ends here with "unknown command 'crwal'; the commands are crawl, filter,
    // dedupe, group, report, convert and merge".
    if (!first.empty() && first[0] != '-' && first != "crawl" && first != "filter" &&
        first != "dedupe" && first != "group" && first != "report" && first != "convert" &&
        first != "merge")
        return usageError("", std::string("unknown command '") + argv[1] + "'; the commands are " +
                                  kCommands);

    // Options before the command can only be the program's own; CLI11 would report any other
    // as a missing command.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Scanning stops at the first command name. Every argument before it must be --help, -h or
        // --version. For example, "lanzhou-cli --depth 3 crawl" is refused as an unknown option
        // '--depth'.
        if (argument == "crawl" || argument == "filter" || argument == "dedupe" ||
            argument == "group" || argument == "report" || argument == "convert" ||
            argument == "merge")
            break;
        if (argument != "--help" && argument != "-h" && argument != "--version")
            return usageError("",
                              "unknown option '" + argument + "'; the commands are " + kCommands);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // app.exit prints the requested help or version text and returns CLI11's exit code for it.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // command ends as the name of the last subcommand parsed, or empty when none was reached.
        // This lets the usage error name the command. For example, "crawl --depth x" is reported
        // for crawl with "'x' is not a decimal number".
        std::string command;
        for (const CLI::App* sub : app.get_subcommands())
            command = sub->get_name();
        return usageError(command, oneLine(e.what()));
    }

    // Parsing succeeded with exactly one command, so each test below matches at most one runner,
    // and the struct it receives holds the parsed options.
    if (app.got_subcommand("crawl"))
        return RunCrawlCommand(crawl);
    if (app.got_subcommand("report"))
        return RunReportCommand(report);
    if (app.got_subcommand("convert"))
        return RunConvertCommand(convert);
    if (app.got_subcommand("filter"))
        return RunRefineCommand(filter, true);
    if (app.got_subcommand("group"))
        return RunGroupCommand(group);
    if (app.got_subcommand("merge"))
        return RunMergeCommand(merge);
    // Every other command was tested above, so reaching here means dedupe was given. It shares
    // RunRefineCommand with filter, told apart by the false flag.
    return RunRefineCommand(dedupe, false);
}

} // namespace lanzhou::cli
