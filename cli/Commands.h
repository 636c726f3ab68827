#pragma once

#include "Encoding.h"
#include "Records.h"

#include <optional>
#include <string>
#include <vector>

namespace lanzhou::cli {

/// Exit statuses of the program.
enum ExitStatus : int {
    kExitOk = 0,
    kExitFailure = 1,
    kExitUsage = 2,
    kExitKeywordsFailed = 3,
};

/// The crawl command's arguments as given.
struct CrawlArguments {
    std::vector<std::string> seeds;
    std::string seedsFile;
    std::string dataFolder;
    int category = 0;
    std::string source = "related";
    int depth = 1;
    int delayMs = 2000;
    int jobs = 1;
    int retries = 3;
    Format format = Format::Txt;
    std::optional<Encoding> encoding;
    std::string output;
    std::string state;
    std::string cache;
    std::string maxAge;
    std::string language;
    std::string region;
    bool everyLine = false;
    /// Most requests of the run, when given.
    std::optional<long long> budget;
    /// "breadth" (the window's order) or "novelty".
    std::string order = "breadth";
    std::string shard;
    /// Modifier lists, comma-separated: az, questions, prepositions, zh, @FILE.
    std::string expand;
    std::optional<int> expandLevels;
    bool groups = false;
    bool quiet = false;
};

/// The filter and dedupe commands' arguments as given.
struct RefineArguments {
    std::string seedsFile;
    std::string includeFile;
    std::string excludeFile;
    bool ignoreOrder = false;
    std::string dataFolder;
    int category = 0;
    std::string input = "-";
    std::string output;
    std::optional<Encoding> encoding;
    bool quiet = false;
};

/// The group command's arguments as given.
struct GroupArguments {
    std::string input = "-";
    std::string excludeFile;
    int minCount = 1;
    bool byGraph = false;
    std::optional<Format> format;
    std::optional<Encoding> encoding;
    std::string output;
    bool quiet = false;
};

/// The report command's arguments as given.
struct ReportArguments {
    std::vector<std::string> inputs;
    std::string dataFolder;
    int category = 0;
    std::vector<std::string> failed;
    std::string output;
    bool noGroups = false;
};

/// The convert command's arguments as given.
struct ConvertArguments {
    std::string input;
    Format format = Format::Csv;
    std::string output;
    bool groups = false;
};

/// Writes the HTML report of crawl outputs or keyword lists. Returns the exit status.
int RunReportCommand(const ReportArguments& arguments);

/// Converts crawl output between csv, jsonl and xlsx. Returns the exit status.
int RunConvertCommand(const ConvertArguments& arguments);

/// The merge command's arguments as given.
struct MergeArguments {
    std::string seedsFile;
    std::vector<std::string> inputs;
    std::string output;
    bool quiet = false;
};

/// Joins shards' csv or jsonl crawl outputs in the order of the seeds. Returns the exit status.
int RunMergeCommand(const MergeArguments& arguments);

/// Runs a crawl; checks everything before the first request. Returns the exit status.
int RunCrawlCommand(const CrawlArguments& arguments);

/// Runs the seed filter (`filter` true) or duplicate removal over a file. Returns the exit status.
int RunRefineCommand(const RefineArguments& arguments, bool filter);

/// Groups results by word, or a crawl's keywords by their suggestion graph. Returns the exit
/// status.
int RunGroupCommand(const GroupArguments& arguments);

/// Prints one line naming a usage problem of `command` on standard error; returns kExitUsage.
int usageError(const std::string& command, const std::string& problem);

/// `text` (GBK) as the terminal's locale shows it.
std::string forLocale(const Text& text);

} // namespace lanzhou::cli
