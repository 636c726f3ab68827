/*
 * Runs the crawl command: every argument, the seeds and the files to be written are checked before
 * the first request, then the output, an optional answer cache and a state journal are wired into
 * a batch crawl. check() turns CrawlArguments into a CheckedCrawl, and RunCrawlCommand builds the
 * crawl from it. The state journal is layered over the cache as the batch's memory, and each
 * answer passes through CrawlObserver into a RecordWriter whose bytes go to memory, an xlsx
 * workbook, the terminal or a file. Afterwards the output is finished, the ".failed" list beside a
 * file output is written or removed, and a summary line goes to standard error.
 */
#include "Commands.h"

#include "AnswerCache.h"
#include "Batch.h"
#include "CacheMemory.h"
#include "Files.h"
#include "Modifiers.h"
#include "Output.h"
#include "Progress.h"
#include "RecordWriters.h"
#include "Shard.h"
#include "Source.h"
#include "StateJournal.h"
#include "Storage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace lanzhou::cli {

namespace {

// The name used in every usage error; the two bounds below cap --jobs and --retries in check().
const std::string kCommand = "crawl";
constexpr int kMostJobs = 64;
constexpr int kMostRetries = 100;

// The format's name as it appears in the state file's "format=" line and in messages; "?" is
// reached only for a value outside the four enumerators.
const char* formatName(Format format) {
    switch (format) {
    case Format::Txt:
        return "txt";
    case Format::Csv:
        return "csv";
    case Format::Jsonl:
        return "jsonl";
    case Format::Xlsx:
        return "xlsx";
    }
    return "?";
}

// Folds every byte into a 64-bit value (xor with the byte, then multiply) and prints it as 16
// zero-padded lowercase hex digits, so the state file holds a short fingerprint of the seeds or
// modifiers rather than their text.
std::string hexHash(std::string_view bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The arguments that shape the output, as a state file keeps them.
// Lines added later appear only when their option is given, so older state files still match.
std::string stateArguments(const CrawlArguments& a, const Text& seeds, Encoding encoding,
                           const std::string& market, const std::vector<Text>& modifiers) {
    // The seeds line pairs the hash with the byte count, not the line count: 12 bytes of seeds
    // give "seeds=<16 hex digits>/12", and both parts must match for a state file to be reused.
    std::string arguments = "seeds=" + hexHash(seeds) + "/" + std::to_string(seeds.size()) +
                            "\nsource=" + a.source + "\ndepth=" + std::to_string(a.depth) +
                            "\nformat=" + formatName(a.format) +
                            "\nencoding=" + (encoding == Encoding::Utf8 ? "utf-8" : "gbk") + "\n";
    // An empty market adds no line, so a run without a language or region gives the same text as
    // before the market line existed.
    if (!market.empty())
        arguments += "market=" + market + "\n";
    // Named only when they change the output, so earlier state files stay valid.
    if (a.order != "breadth")
        arguments += "order=" + a.order + "\n";
    // Each shard of one seed list gets its own line, so one shard's state file is refused by
    // another shard's run.
    if (!a.shard.empty())
        arguments += "shard=" + a.shard + "\n";
    if (!modifiers.empty()) {
        // The levels default to 1 here, so giving "--expand-levels 1" yields the same text as
        // leaving it out; both the joined patterns' hash and their count must match.
        arguments += "expand=" + hexHash(JoinLines(modifiers)) + "/" +
                     std::to_string(modifiers.size()) +
                     "\nexpand-levels=" + std::to_string(a.expandLevels.value_or(1)) + "\n";
    }
    return arguments;
}

// The folder must exist, be a directory and pass access(W_OK); a missing result file is fine since
// it will be made, but an existing one must pass isWritableFile, all before any request is spent.
bool checkResultFile(const std::string& folder, const std::string& path, std::string* error) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(folder.c_str(), W_OK) != 0) {
        *error = "cannot write " + path + ": no writable folder " + folder;
        return false;
    }
    if (::stat(path.c_str(), &st) == 0 && !isWritableFile(st)) {
        *error = "cannot write " + path + ": not a writable regular file";
        return false;
    }
    return true;
}

// Hands the crawl's kept answers to and from the state file.
class JournalMemory : public BatchMemory {
public:
    // A write the journal refuses does not stop the crawl; it only sets the flag that
    // RunCrawlCommand reports after the run. The flag is atomic, so it may be set and read on
    // different threads.
    explicit JournalMemory(StateJournal& journal) : m_journal(journal) {}
    std::optional<RelatedKeywords> recall(int level, uint64_t index, const Text& keyword) override {
        return m_journal.take(level, index, keyword);
    }
    void remember(int level, uint64_t index, const Text& keyword,
                  const RelatedKeywords& found) override {
        if (!m_journal.keep(level, index, keyword, found))
            m_failedWrites = true;
    }
    bool failedWrites() const { return m_failedWrites; }

private:
    StateJournal& m_journal;
    std::atomic<bool> m_failedWrites{false};
};

// Writes each answer as it is handed on and collects the keywords that failed and why.
class CrawlObserver : public BatchObserver {
public:
    CrawlObserver(RecordWriter& writer, ProgressLine& progress)
        : m_writer(writer), m_progress(progress) {}
    // Each answer's keywords are written at once, with the keyword asked, its seed, its level and
    // the modifier that made it.
    void answered(const BatchAnswer& answer) override {
        m_writer.answer(answer.found.keywords,
                        Provenance{answer.keyword, answer.seed, answer.level, answer.modifier});
    }
    // The level is not used; each failure is both listed in order and counted under its reason for
    // commonReasons().
    void failed(int, const Text& keyword, const FetchResult& last) override {
        const std::string reason = FailureReason(last);
        m_failed.push_back({keyword, reason});
        ++m_reasons[reason];
    }
    void progress(const BatchProgress& progress) override { m_progress.update(progress); }
    void waiting(int64_t milliseconds, const FetchResult& last) override {
        m_progress.waiting(milliseconds, FailureReason(last));
    }
    /// Each failed keyword with its reason, in the order they failed.
    const std::vector<std::pair<Text, std::string>>& failedKeywords() const { return m_failed; }
    /// The most common reasons first: "9 HTTP 429, 3 Couldn't resolve proxy name".
    std::string commonReasons() const {
        // Counts are sorted downward; stable_sort keeps the map's alphabetical order among equal
        // counts. With 9 "HTTP 429", 3 "HTTP 500", 3 "timeout" and 1 other this gives "9 HTTP 429,
        // 3 HTTP 500, 3 timeout, ...".
        std::vector<std::pair<size_t, std::string>> counted;
        for (const auto& [reason, count] : m_reasons)
            counted.emplace_back(count, reason);
        std::stable_sort(counted.begin(), counted.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::string text;
        for (size_t i = 0; i < counted.size() && i < 3; ++i)
            text +=
                (i > 0 ? ", " : "") + std::to_string(counted[i].first) + " " + counted[i].second;
        if (counted.size() > 3)
            text += ", ...";
        return text;
    }

private:
    RecordWriter& m_writer;
    ProgressLine& m_progress;
    std::vector<std::pair<Text, std::string>> m_failed;
    std::map<std::string, size_t> m_reasons;
};

// The real clock, with long waits cut into seconds so that a back-off counts down on the
// progress line.
class TickingClock : public BatchClock {
public:
    // Time itself comes from the real batch clock; only sleeping is changed.
    explicit TickingClock(ProgressLine& progress) : m_progress(progress) {}
    int64_t nowMs() override { return realBatchClock().nowMs(); }
    // A wait of 2500 ms sleeps 1000, 1000 and 500 ms, ticking the progress line after each step so
    // the countdown moves.
    void sleepMs(int64_t milliseconds) override {
        while (milliseconds > 0) {
            const int64_t step = std::min<int64_t>(milliseconds, 1000);
            realBatchClock().sleepMs(step);
            milliseconds -= step;
            m_progress.tick();
        }
    }

private:
    ProgressLine& m_progress;
};

// The encoding a terminal shows: GBK in a Chinese GBK locale, UTF-8 anywhere else.
Encoding terminalEncoding() {
    // The codeset is compared exactly; GB18030 is shown as GBK too, and every other codeset is
    // taken as UTF-8.
    const std::string codeset = nl_langinfo(CODESET);
    return codeset == "GBK" || codeset == "GB18030" ? Encoding::Gbk : Encoding::Utf8;
}

// `path` with its folder resolved (links, "." and ".."), so that two spellings of one place
// compare equal even before the file exists; as given when the folder cannot be resolved.
std::string resolvedPath(const std::string& path) {
    // Only the folder is resolved, so the file need not exist: "out/../a.txt" resolves "out/../"
    // with realpath and appends "a.txt". A path without a slash uses ".". A path ending in a
    // slash, or naming "." or "..", is returned unchanged.
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char resolved[PATH_MAX];
    if (name.empty() || name == "." || name == ".." ||
        ::realpath(folder.c_str(), resolved) == nullptr)
        return path;
    return std::string(resolved) + "/" + name;
}

// The failed keywords' list as written beside the output: keyword, tab, reason, CR LF.
Text failedList(const std::vector<std::pair<Text, std::string>>& failed) {
    // Keywords stay in their GBK bytes beside ASCII reasons; the caller encodes the whole list
    // into the run's encoding before writing it.
    Text list;
    for (const auto& [keyword, reason] : failed)
        list += keyword + "\t" + reason + "\r\n";
    return list;
}

// What check() proves and derives. resultPath is set only with --data and then means the results
// are gathered in memory; sourceNote, when not empty, is printed once before the crawl.
struct CheckedCrawl {
    std::shared_ptr<const Source> source;
    std::vector<Text> modifiers;
    Text sourceText;
    Text seeds;
    Encoding encoding = Encoding::Gbk;
    // The encoding a file would get: a terminal's is for showing, so a state file made while
    // watching serves a later run into a file.
    Encoding stateEncoding = Encoding::Gbk;
    std::string resultPath;
    std::optional<int64_t> maxAgeSeconds;
    std::string market;
    std::string sourceNote;
};

// True when both paths name one file, or would once it is made.
bool sameFile(const std::string& first, const std::string& second) {
    // When both files exist, device and inode decide, so hard links and symbolic links to one file
    // match; otherwise the texts, then their resolved folders, are compared.
    struct stat a {};
    struct stat b {};
    if (::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return first == second || resolvedPath(first) == resolvedPath(second);
}

// The problem with writing the failed keywords' list at `path`, checked before any request.
std::optional<std::string> failedListProblem(const std::string& path) {
    // lstat failing means nothing is at the path and the list can be made there. A directory is
    // refused by its own error text; anything else that exists must pass isWritableFile through
    // stat.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return "cannot write " + path + ": " + std::strerror(EISDIR);
    if (::stat(path.c_str(), &st) == 0 && !isWritableFile(st))
        return "cannot write " + path + ": not a writable regular file";
    return std::nullopt;
}

// The patterns of the --expand lists in their order, each once; null with `error` set for an
// unknown list, an unreadable file or a pattern without {}.
std::optional<std::vector<Text>> modifiersOf(const CrawlArguments& a, std::string* error) {
    // Only called when --expand or --expand-levels is given, so an empty --expand here means the
    // levels came alone.
    if (a.expand.empty()) {
        *error = "--expand-levels needs --expand";
        return std::nullopt;
    }
    // Expanded levels count from the first, so they cannot go past the crawl's depth.
    if (a.expandLevels && (*a.expandLevels < 1 || *a.expandLevels > a.depth)) {
        *error = "--expand-levels must be 1 to the depth, " + std::to_string(a.depth);
        return std::nullopt;
    }
    std::vector<Text> patterns;
    std::string_view lists = a.expand;
    // Splits the lists on commas and handles each in turn: "az,@more.txt" reads the built-in "az",
    // then the patterns in more.txt.
    while (true) {
        const size_t comma = lists.find(',');
        const std::string name(lists.substr(0, comma));
        std::optional<std::vector<Text>> found;
        if (!name.empty() && name[0] == '@') {
            const std::string path = name.substr(1);
            std::string problem;
            const std::optional<std::string> bytes =
                path.empty() ? std::nullopt : readInput(path, &problem);
            // "@" with nothing after it is reported as naming no file, without trying to read
            // anything.
            if (!bytes) {
                *error = "--expand " + name + ": " + (path.empty() ? "no file named" : problem);
                return std::nullopt;
            }
            found = ParseModifierPatterns(linesFromFileBytes(*bytes), &problem);
            if (!found) {
                *error = "--expand " + name + ": " + problem;
                return std::nullopt;
            }
        } else {
            found = BuiltInModifiers(name);
            if (!found) {
                // The error lists every built-in name followed by "@FILE", so the message shows
                // all valid choices.
                std::string names;
                for (const std::string& list : ModifierListNames())
                    names += list + ", ";
                *error = "--expand: unknown list '" + name + "'; the lists are " + names + "@FILE";
                return std::nullopt;
            }
        }
        // A pattern already taken from an earlier list is skipped, so a pattern both in "az" and
        // in a file keeps its first position and is asked once.
        for (Text& pattern : *found)
            if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end())
                patterns.push_back(std::move(pattern));
        if (comma == std::string_view::npos)
            break;
        lists.remove_prefix(comma + 1);
    }
    return patterns;
}

// Everything that can be wrong with the arguments, found before anything is written.
std::optional<CheckedCrawl> check(const CrawlArguments& a, std::string* error) {
    // Checks run from plain ranges to combinations, then files, market, source and seeds; the
    // first problem found is returned in `error` and nothing has been written or requested yet.
    CheckedCrawl c;
    if (a.depth < 1 || a.depth > 15) {
        *error = "--depth must be 1 to 15, not " + std::to_string(a.depth);
        return std::nullopt;
    }
    if (a.delayMs < 0) {
        *error = "--delay must be 0 or more milliseconds";
        return std::nullopt;
    }
    if (a.jobs < 1 || a.jobs > kMostJobs) {
        *error = "--jobs must be 1 to " + std::to_string(kMostJobs);
        return std::nullopt;
    }
    if (a.retries < 0 || a.retries > kMostRetries) {
        *error = "--retries must be 0 to " + std::to_string(kMostRetries);
        return std::nullopt;
    }
    if (a.budget && *a.budget < 1) {
        *error = "--budget must be 1 or more requests";
        return std::nullopt;
    }
    if (a.everyLine && a.order != "breadth") {
        *error = "--every-line asks every line in the window's order; it goes with --order breadth";
        return std::nullopt;
    }
    // Without --encoding, txt defaults to GBK and the other formats to UTF-8; stateEncoding keeps
    // this value before the terminal's encoding can replace it.
    c.encoding = a.encoding.value_or(a.format == Format::Txt ? Encoding::Gbk : Encoding::Utf8);
    c.stateEncoding = c.encoding;
    // A terminal shows text in its locale's encoding; files keep the window's bytes.
    const bool toStandardOutput = a.output.empty() || a.output == "-";
    // The terminal's encoding is used only when no encoding was given, the format is txt, there is
    // no --data and standard output is a terminal.
    if (!a.encoding && a.format == Format::Txt && a.dataFolder.empty() && toStandardOutput &&
        ::isatty(STDOUT_FILENO))
        c.encoding = terminalEncoding();
    // Jsonl and xlsx default to UTF-8 and never take the terminal's encoding, so this fires only
    // for an explicit --encoding gbk.
    if ((a.format == Format::Jsonl || a.format == Format::Xlsx) && c.encoding == Encoding::Gbk) {
        *error = std::string(formatName(a.format)) +
                 " is always UTF-8; --encoding gbk is for txt and csv";
        return std::nullopt;
    }
    if (a.groups && a.format != Format::Xlsx) {
        *error = "--groups adds a sheet to xlsx; give --format xlsx";
        return std::nullopt;
    }
    if (a.format == Format::Xlsx && toStandardOutput) {
        *error = "xlsx is written to a file only: give --output FILE";
        return std::nullopt;
    }
    // Each bool adds 0 or 1, counting how many of the three seed sources were given.
    const int ways = !a.seeds.empty() + !a.seedsFile.empty() + !a.dataFolder.empty();
    if (ways == 0) {
        *error = "no seeds: give SEED arguments, --seeds FILE or --data DIR --category N";
        return std::nullopt;
    }
    if (ways > 1) {
        *error = "give seeds one way only: SEED arguments, --seeds FILE or --data DIR";
        return std::nullopt;
    }
    if (a.dataFolder.empty() && a.category != 0) {
        *error = "--category needs --data";
        return std::nullopt;
    }
    if (!a.dataFolder.empty()) {
        if (a.category < 1 || a.category > 20) {
            *error = "--data needs --category 1 to 20";
            return std::nullopt;
        }
        // With --data the defaults give txt and GBK, so any other format or encoding, or any
        // --output, is refused.
        if (!a.output.empty() || a.format != Format::Txt || c.encoding != Encoding::Gbk) {
            *error = "--data replaces the category's result file in the window's form; it takes "
                     "no --output, --format or --encoding";
            return std::nullopt;
        }
    }

    const bool toFile = !a.output.empty() && a.output != "-";
    if (toFile && !a.state.empty()) {
        // For --output a.csv the state file is compared with a.csv, a.csv.failed and the temporary
        // file used while a.csv is written.
        for (const std::string& output : {a.output, a.output + ".failed", temporaryFor(a.output)}) {
            if (sameFile(output, a.state)) {
                *error = "--state " + a.state + " is " +
                         (output == a.output ? "the --output file" : output) + "; keep them apart";
                return std::nullopt;
            }
        }
    }
    if (toFile) {
        // The failed list may be written at the end, so a directory or unwritable file in its
        // place is refused before any request.
        if (const std::optional<std::string> problem = failedListProblem(a.output + ".failed")) {
            *error = *problem;
            return std::nullopt;
        }
    }
    // The cache is compared with --output even when it is "-", as a plain path.
    if (!a.cache.empty() && ((!a.output.empty() && sameFile(a.output, a.cache)) ||
                             (!a.state.empty() && sameFile(a.state, a.cache)))) {
        *error = "--cache names the same file as --output or --state";
        return std::nullopt;
    }
    if (!a.maxAge.empty()) {
        // The value is parsed before --cache is checked, so a malformed value is named first.
        c.maxAgeSeconds = ParseMaxAge(a.maxAge);
        if (!c.maxAgeSeconds) {
            *error = "--max-age must be a number and s, m, h or d, as 90m, 12h or 7d, not \"" +
                     a.maxAge + "\"";
            return std::nullopt;
        }
        if (a.cache.empty()) {
            *error = "--max-age needs --cache";
            return std::nullopt;
        }
    }

    // MakeMarket and MakeSource set `error` themselves when they fail.
    const std::optional<Market> market = MakeMarket(a.language, a.region, error);
    if (!market)
        return std::nullopt;
    c.market = MarketText(*market);
    c.source = MakeSource(a.source, *market, error, &c.sourceNote);
    if (!c.source)
        return std::nullopt;
    // The source's name is carried in GBK for the writer, like the seeds.
    const std::optional<Text> sourceText = argumentToGbk(a.source);
    if (!sourceText) {
        *error = "--source is not valid in the locale's encoding";
        return std::nullopt;
    }
    c.sourceText = *sourceText;

    std::string where;
    if (!a.seeds.empty()) {
        LineList lines;
        for (size_t i = 0; i < a.seeds.size(); ++i) {
            const std::optional<Text> seed = argumentToGbk(a.seeds[i]);
            if (!seed) {
                *error = "seed " + std::to_string(i + 1) + " is not valid in the locale's encoding";
                return std::nullopt;
            }
            lines.push_back(*seed);
        }
        c.seeds = JoinLines(lines);
        where = "the arguments";
    } else if (!a.seedsFile.empty()) {
        const std::optional<std::string> bytes = readInput(a.seedsFile, error);
        if (!bytes)
            return std::nullopt;
        c.seeds = linesFromFileBytes(*bytes);
        where = a.seedsFile == "-" ? "standard input" : a.seedsFile;
    } else {
        // With --data the seeds come from data/zz-N.txt and the results replace data/jg-N.txt,
        // whose folder and file are checked now.
        const std::string data = dataPath(a.dataFolder, "data");
        const std::string n = std::to_string(a.category);
        where = data + "/zz-" + n + ".txt";
        const std::optional<Text> seeds = readCategoryFile(where, error);
        if (!seeds)
            return std::nullopt;
        c.seeds = *seeds;
        c.resultPath = data + "/jg-" + n + ".txt";
        if (!checkResultFile(data, c.resultPath, error))
            return std::nullopt;
    }
    // Tested before sharding, so a shard may still end up with no seed and write an empty part.
    if (c.seeds.empty()) {
        *error = "no seeds in " + where;
        return std::nullopt;
    }
    if (!a.shard.empty()) {
        // A shard may hold no seed at all; it then writes an empty part.
        const auto shard = ParseShard(a.shard);
        if (!shard) {
            *error = "--shard must be K/N with 1 <= K <= N, as 2/4, not \"" + a.shard + "\"";
            return std::nullopt;
        }
        if (!a.dataFolder.empty()) {
            *error = "--shard crawls part of the seeds; it takes no --data";
            return std::nullopt;
        }
        // K is given counting from 1; SeedsOfShard takes it counting from 0.
        c.seeds = SeedsOfShard(c.seeds, shard->first - 1, shard->second);
    }
    // --expand-levels alone also enters, so modifiersOf can say it needs --expand.
    if (!a.expand.empty() || a.expandLevels) {
        std::optional<std::vector<Text>> modifiers = modifiersOf(a, error);
        if (!modifiers)
            return std::nullopt;
        c.modifiers = std::move(*modifiers);
    }
    return c;
}

// The most requests a run may make, taking each answer to hold at most ten keywords, as the
// suggestion services' do; the page service may list more, so this is a guide, not a bound.
double mostRequests(const CrawlArguments& a, const CheckedCrawl& c) {
    // Counts only non-empty seed lines, then multiplies level by level: 2 seeds, 3 modifiers,
    // depth 2 and one expanded level give 2 × 4 = 8 questions, then 80 lines and 80 questions, 88
    // in all. Doubles keep 15 levels of ten-fold growth from overflowing.
    double lines = 0;
    for (const std::string_view seed : SplitLineViews(c.seeds))
        lines += seed.empty() ? 0 : 1;
    double total = 0;
    for (int level = 1; level <= a.depth; ++level) {
        const bool expanded = level <= a.expandLevels.value_or(1);
        const double questions =
            lines * (1.0 + (expanded ? static_cast<double>(c.modifiers.size()) : 0.0));
        total += questions;
        lines = questions * 10;
    }
    if (a.budget)
        total = std::min(total, static_cast<double>(*a.budget));
    return total;
}

} // namespace

// Opens the sinks and memories, runs the batch, finishes the output, then reports.
int RunCrawlCommand(const CrawlArguments& a) {
    std::string error;
    std::optional<CheckedCrawl> checked = check(a, &error);
    if (!checked)
        return usageError(kCommand, error);
    CheckedCrawl& c = *checked;
    if (!c.sourceNote.empty())
        std::fprintf(stderr, "lanzhou-cli crawl: %s\n", c.sourceNote.c_str());

    // A category's results are gathered in memory and saved whole at the end, like the window's.
    const bool toMemory = !c.resultPath.empty();
    const bool toFile = !a.output.empty() && a.output != "-";
    removeTemporaryOnSignals();
    Output output;
    Text resultText;
    // A workbook is made from the csv records as they come, beside the target until whole.
    std::optional<report::CsvToXlsx> workbook;
    // The workbook is built at a temporary path beside the target and moved over it only when
    // whole.
    const std::string workbookPath =
        a.format == Format::Xlsx ? temporaryBeside(a.output) : std::string();
    if (a.format == Format::Xlsx)
        workbook.emplace(workbookPath, a.groups);
    // With xlsx the output is still opened on the target and abandoned once the workbook is
    // placed; with --data nothing is opened, as the results go to memory.
    if (!toMemory && !toFile)
        output.openStandardOutput();
    else if (!toMemory && !output.openFile(a.output, &error))
        return usageError(kCommand, error);
    std::unique_ptr<AnswerCache> cache;
    if (!a.cache.empty()) {
        cache = AnswerCache::open(a.cache, &error);
        if (!cache) {
            // Abandoning the opened output keeps an early failure from finishing a half-made file.
            output.abandon();
            return usageError(kCommand, error);
        }
    }
    std::unique_ptr<StateJournal> journal;
    if (!a.state.empty()) {
        // The journal is keyed by line under --every-line and by keyword otherwise, and is matched
        // against stateEncoding, so a run watched on a terminal and a later run into a file share
        // it.
        journal = StateJournal::open(
            a.state, stateArguments(a, c.seeds, c.stateEncoding, c.market, c.modifiers), &error,
            a.everyLine ? StateJournal::Key::Line : StateJournal::Key::Keyword);
        if (!journal) {
            output.abandon();
            return usageError(kCommand, error);
        }
        if (journal->keptAtOpening() > 0 && !a.quiet)
            std::fprintf(stderr, "lanzhou-cli crawl: going on with %zu answers kept in %s\n",
                         journal->keptAtOpening(), a.state.c_str());
    }

    // The progress line is drawn only when not quiet and standard error is a terminal.
    ProgressLine progress(!a.quiet && ::isatty(STDERR_FILENO), realBatchClock());
    // Results shown on the terminal that also shows the progress line go out at once, on a
    // line of their own.
    const bool shownAsTheyCome = !toMemory && !toFile && ::isatty(STDOUT_FILENO);
    // Xlsx records are produced as csv and fed to the workbook, which converts them.
    const Format recordFormat = a.format == Format::Xlsx ? Format::Csv : a.format;
    RecordWriter writer(recordFormat, c.encoding, c.sourceText, c.market,
                        [&](std::string_view bytes) {
                            // Where the bytes go, in order of precedence: the category's memory,
                            // the workbook, the terminal, or the output stream.
                            if (toMemory) {
                                resultText += bytes;
                            } else if (workbook) {
                                workbook->write(bytes);
                            } else if (shownAsTheyCome) {
                                // The progress line is cleared before each result and the result
                                // flushed at once, so results and progress never share a line.
                                progress.clear();
                                output.write(bytes);
                                output.flushNow();
                            } else {
                                output.write(bytes);
                            }
                        });
    // The modifier column is added only when modifiers were given.
    if (!c.modifiers.empty())
        writer.includeModifier();
    CrawlObserver observer(writer, progress);
    TickingClock clock(progress);
    std::optional<JournalMemory> memory;
    if (journal)
        memory.emplace(*journal);
    std::optional<CacheMemory> cached;
    if (cache)
        cached.emplace(*cache, CacheScope{a.source, c.market}, c.maxAgeSeconds);
    // The state file comes first so a resumed run replays its own answers, whatever the cache
    // holds by then.
    std::optional<LayeredMemory> layered;
    BatchMemory* answers = nullptr;
    // With both memories the journal is consulted before the cache.
    if (memory && cached)
        answers = &layered.emplace(*memory, *cached);
    else if (memory)
        answers = &*memory;
    else if (cached)
        answers = &*cached;

    BatchSettings settings;
    settings.depth = a.depth;
    settings.delayMs = a.delayMs;
    settings.jobs = a.jobs;
    settings.retries = a.retries;
    settings.everyLine = a.everyLine;
    settings.order = a.order == "novelty" ? BatchOrder::Novelty : BatchOrder::Breadth;
    // check() refuses budgets below 1, so 0 here can only mean no budget was given.
    settings.budget = static_cast<size_t>(a.budget.value_or(0));
    settings.modifiers = c.modifiers;
    settings.expandLevels = a.expandLevels.value_or(1);
    if (!c.modifiers.empty()) {
        // The warning is a guide only; the page service may answer with more than ten keywords.
        const double most = mostRequests(a, c);
        if (most > 10'000 && !a.quiet)
            std::fprintf(stderr,
                         "lanzhou-cli crawl: --expand may make up to %.0f requests (at ten "
                         "keywords an answer); --budget N stops after N\n",
                         most);
    }
    // The writer begins before the crawl, so its opening bytes come before any answer.
    writer.begin();
    const BatchSummary summary =
        RunBatchCrawl(c.seeds, *c.source, HttpSettings{}, settings, clock, observer, answers);
    progress.clear();

    bool finished = true;
    // A category file is replaced whole from memory; a workbook is finished and placed, its
    // temporary removed if either step fails, and the opened output is abandoned in both cases.
    if (toMemory) {
        finished = replaceCategoryFile(c.resultPath, resultText, &error);
    } else if (workbook) {
        // The locked temporary kept a second run away from the target; the workbook replaces it.
        finished = workbook->finish(&error) && placeFinished(workbookPath, a.output, &error);
        if (!finished)
            ::unlink(workbookPath.c_str());
        output.abandon();
    } else {
        finished = output.finish(&error);
    }
    if (!finished)
        std::fprintf(stderr, "lanzhou-cli crawl: %s\n", error.c_str());

    const auto& failed = observer.failedKeywords();
    // Beside a finished file output, an empty failure list removes any earlier list and otherwise
    // replaces it in the run's encoding; failing to do either makes the run unfinished.
    if (toFile && finished) {
        const std::string failedPath = a.output + ".failed";
        std::string failedError;
        if (failed.empty()) {
            if (!removeFile(failedPath))
                failedError = "cannot remove " + failedPath + ": " + std::strerror(errno);
        } else {
            replaceFile(failedPath, encodeAs(failedList(failed), c.encoding), &failedError);
        }
        if (!failedError.empty()) {
            std::fprintf(stderr, "lanzhou-cli crawl: %s\n", failedError.c_str());
            finished = false;
        }
    } else {
        // For standard output, --data or an unfinished file, the failures are printed on standard
        // error in the locale's encoding instead.
        for (const auto& [keyword, reason] : failed)
            std::fprintf(stderr, "lanzhou-cli crawl: failed: %s (%s)\n", forLocale(keyword).c_str(),
                         reason.c_str());
    }
    if (memory && memory->failedWrites()) {
        std::fprintf(stderr, "lanzhou-cli crawl: some answers could not be kept in %s\n",
                     a.state.c_str());
    }
    if (cached && cached->failedWrites())
        std::fprintf(stderr, "lanzhou-cli crawl: some answers could not be kept in %s\n",
                     a.cache.c_str());
    if (!a.quiet) {
        const size_t fromCache = cached ? cached->hits() : 0;
        // Requests answered from memory are taken out: recalled counts cache hits too, so 100
        // requested, 30 recalled with 10 from the cache and 5 reused print "requested 65, from
        // STATE 20, from the cache 10, answers reused 5".
        std::string line =
            "requested " + std::to_string(summary.requested - summary.recalled - summary.reused);
        if (journal)
            line += ", from " + a.state + " " + std::to_string(summary.recalled - fromCache);
        if (cached)
            line += ", from the cache " + std::to_string(fromCache);
        if (summary.reused > 0)
            line += ", answers reused " + std::to_string(summary.reused);
        line += ", with keywords " + std::to_string(summary.withKeywords) + ", empty " +
                std::to_string(summary.empty) + ", failed " + std::to_string(summary.failed);
        if (summary.failed > 0)
            line += ": " + observer.commonReasons();
        line += "; " + std::to_string(summary.requests) +
                (summary.requests == 1 ? " request made" : " requests made");
        std::fprintf(stderr, "lanzhou-cli crawl: %s\n", line.c_str());
        if (summary.budgetEnded)
            std::fprintf(stderr,
                         "lanzhou-cli crawl: the budget of %lld requests ended the run; %zu "
                         "keywords were not asked\n",
                         a.budget.value_or(0), summary.unasked);
    }
    // An output that could not be finished outranks keywords that failed; status 3 means the
    // output is whole but some keywords have no answer.
    if (!finished)
        return kExitFailure;
    return summary.failed > 0 ? kExitKeywordsFailed : kExitOk;
}

} // namespace lanzhou::cli
