// lanzhou-cli crawl end to end against the stand-in: the window's bytes, provenance, jobs,
// kill and resume, retries, exit statuses.
#include "Encoding.h"
#include "Gbk.h"
#include "ProgramRun.h"
#include "Source.h"
#include "StandinServer.h"
#include "Storage.h"
#include "TempDir.h"
#include "Text.h"
#include "WindowCrawl.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lanzhou::test {
namespace {

using standin::Reply;
using standin::Request;

class CrawlProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a running server no request could be answered or logged, so the whole test stops
        // here.
        ASSERT_TRUE(m_server.start());
        m_environment = {{"http_proxy", "http://127.0.0.1:" + std::to_string(m_server.port())},
                         {"no_proxy", ""}};
    }

    // Takes the arguments by value so it can put the "crawl" subcommand in front without changing
    // the caller's list.
    ProgramResult crawl(std::vector<std::string> arguments, const std::string& input = {}) {
        arguments.insert(arguments.begin(), "crawl");
        return runProgram(arguments, input, m_environment);
    }

    // The window's crawl of the same seeds on the same stand-in.
    Text windowBytes(const Text& seeds, int depth) {
        // A fresh context per call keeps one window crawl from reusing another's answers or
        // settings.
        auto context = std::make_shared<CrawlContext>();
        context->source = RelatedSource();
        context->http.connectTo = "127.0.0.1:" + std::to_string(m_server.port());
        return windowCrawl(seeds, depth, context);
    }

    // Answers each keyword after a wait that depends on it, so overlapping requests finish out of
    // order.
    void shuffleAnswers() {
        m_server.setHandler([](const Request& request) -> std::optional<Reply> {
            // Hashing the keyword gives each keyword a fixed wait of 0 to 6 milliseconds, so the
            // delays are repeatable while still putting parallel answers out of order.
            const size_t wait = std::hash<std::string>()(request.keyword) % 7;
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            return std::nullopt;
        });
    }

    // Each test gets a fresh server, environment and folder, so no test depends on another's
    // requests or files.
    standin::StandinServer m_server;
    std::map<std::string, std::string> m_environment;
    TempDir m_dir;
};

// True once the child has ended; leaves it to be waited for.
bool hasEnded(pid_t pid) {
    // Zeroed so that si_pid stays 0 when WNOHANG finds no child that has ended yet.
    siginfo_t info{};
    // WNOWAIT leaves the ended child waitable, so waitProgram can still collect its status later;
    // the si_pid check tells "ended" apart from "still running", because both return 0.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Splits text at each line end and drops the ends; "a\r\nb\r\n" with "\r\n" gives {"a", "b"}.
std::vector<std::string> lines(const std::string& text, const std::string& end) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
        out.push_back(text.substr(start, at - start));
    // A last line without its end is left out of the result and fails the test here, so output
    // that is cut short cannot pass as a shorter list.
    EXPECT_EQ(start, text.size()) << "the last line has its line end";
    return out;
}

// The txt output must match the window's crawl byte for byte, with the seeds given either on the
// command line or in a UTF-8 file.
TEST_F(CrawlProgramTest, TxtIsTheWindowsBytes) {
    // Seeds with a repeat and an empty line, as arguments (UTF-8) and as a UTF-8 LF file.
    const Text seeds = gbk("手机\r\n\r\n电脑\r\n手机\r\n");
    // The same four seeds as the GBK text above, but in UTF-8 with bare LF line ends, so the
    // program has to convert the seed file before it crawls.
    writeFileBytes(m_dir.file("seeds"), "手机\n\n电脑\n手机\n");
    // Depth 1 checks the seeds' own answers; depth 3 also checks the order of the deeper levels.
    for (int depth : {1, 3}) {
        const Text window = windowBytes(seeds, depth);
        ASSERT_FALSE(window.empty());
        const std::string d = std::to_string(depth);
        const ProgramResult args =
            crawl({"--delay", "0", "--depth", d, "手机", "", "电脑", "手机"});
        EXPECT_EQ(args.status, 0) << args.err;
        EXPECT_EQ(args.out, window) << "depth " << depth;
        // The "=" forms of the options must act exactly like the separate-value forms used above.
        const ProgramResult file = crawl({"--delay=0", "--depth=" + d, "--seeds",
                                          m_dir.file("seeds"), "--output", m_dir.file("out.txt")});
        // Below, 19 is the length of "lanzhou-cli crawl: ", so the summary's "requested " has to
        // follow that prefix directly.
        EXPECT_EQ(file.status, 0) << file.err;
        EXPECT_EQ(readFileBytes(m_dir.file("out.txt")), window);
        // A run with no failed keyword writes no failed list beside its output.
        EXPECT_FALSE(fileExists(m_dir.file("out.txt.failed")));
        // The summary is the one line on standard error when it is not a terminal.
        EXPECT_EQ(file.err.find("requested "), file.err.find("lanzhou-cli crawl: ") + 19)
            << file.err;
        // Exactly one newline means the summary is the only thing written to standard error.
        EXPECT_EQ(std::count(file.err.begin(), file.err.end(), '\n'), 1) << file.err;
    }
}

// The csv and jsonl records must come in the same order as the txt lines, and each must name its
// parent, seed and level.
TEST_F(CrawlProgramTest, CsvAndJsonlCarryProvenanceInTxtOrder) {
    // The txt run gives the reference order; its GBK bytes are converted to UTF-8 before they are
    // compared with the other formats.
    const ProgramResult txt = crawl({"--delay", "0", "--depth", "2", "手机", "电脑"});
    const ProgramResult csv =
        crawl({"--delay", "0", "--depth", "2", "--format", "csv", "手机", "电脑"});
    // The GBK csv has to be the UTF-8 csv converted, without the byte-order mark.
    const ProgramResult gbkCsv = crawl(
        {"--delay", "0", "--depth", "2", "--format", "csv", "--encoding", "gbk", "手机", "电脑"});
    const ProgramResult jsonl =
        crawl({"--delay", "0", "--depth", "2", "--format", "jsonl", "--quiet", "手机", "电脑"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    ASSERT_EQ(jsonl.status, 0) << jsonl.err;
    // --quiet leaves standard error empty, even without the summary line.
    EXPECT_EQ(jsonl.err, "");

    const std::vector<std::string> keywords = lines(gbkToUtf8(txt.out), "\r\n");
    // Two seeds with three answers each give 6 keywords at level 1, and those six give 6 × 3 = 18
    // at level 2, so 24 in all.
    ASSERT_EQ(keywords.size(), 2u * 3 + 6u * 3);
    // The UTF-8 csv starts with the byte-order mark EF BB BF; the substr(3) below removes it
    // before the rows are split.
    ASSERT_EQ(csv.out.rfind("\xEF\xBB\xBF", 0), 0u);
    const std::vector<std::string> rows = lines(csv.out.substr(3), "\r\n");
    // One more row than keywords, for the header.
    ASSERT_EQ(rows.size(), keywords.size() + 1);
    EXPECT_EQ(rows[0], "keyword,parent,seed,level,source,market");
    EXPECT_EQ(gbkCsv.out, *cli::utf8ToGbk(csv.out.substr(3)));

    const std::vector<std::string> objects = lines(jsonl.out, "\n");
    ASSERT_EQ(objects.size(), keywords.size());
    // Maps a keyword to the seed it comes from; it starts with the two seeds as their own seeds
    // and gains each level-1 keyword as it is read.
    std::map<std::string, std::string> seedOf = {{"手机", "手机"}, {"电脑", "电脑"}};
    for (size_t i = 0; i < keywords.size(); ++i) {
        const nlohmann::json record = nlohmann::json::parse(objects[i]);
        const std::string parent = record["parent"];
        const int level = record["level"];
        EXPECT_EQ(record["keyword"], keywords[i]);
        // The first six records are level 1 because the txt order puts every level-1 keyword
        // before any level-2 keyword.
        EXPECT_EQ(level, i < 6 ? 1 : 2);
        // The stand-in's related keywords extend the keyword they were found for.
        EXPECT_EQ(keywords[i].rfind(parent, 0), 0u) << keywords[i] << " from " << parent;
        // The parent must already be known, which only holds if a parent always comes before its
        // children in the output.
        ASSERT_TRUE(seedOf.count(parent)) << parent;
        EXPECT_EQ(record["seed"], seedOf[parent]);
        EXPECT_EQ(record["source"], "related");
        // Only a level-1 keyword can be a parent here, since depth 2 is the last level.
        if (level == 1)
            seedOf[keywords[i]] = parent;
        // The csv row carries the same fields as the json record; the market column stays empty.
        EXPECT_EQ(rows[i + 1], keywords[i] + "," + parent + "," + seedOf[parent] + "," +
                                   std::to_string(level) + ",related,");
    }
}

// Eight parallel jobs whose answers arrive out of order must still give the same bytes as a single
// job.
TEST_F(CrawlProgramTest, EightJobsGiveTheBytesOfOne) {
    // Different waits per keyword make the eight jobs finish in an order that differs from the
    // order they were asked.
    shuffleAnswers();
    for (const std::string format : {"txt", "jsonl"}) {
        const std::vector<std::string> common = {
            "--delay", "0", "--depth", "3", "--format", format, "--quiet", "手机", "电脑", "相机"};
        auto one = common;
        one.insert(one.end(), {"--jobs", "1"});
        auto eight = common;
        eight.insert(eight.end(), {"--jobs", "8"});
        const ProgramResult serial = crawl(one);
        const ProgramResult parallel = crawl(eight);
        EXPECT_EQ(serial.status, 0);
        EXPECT_EQ(parallel.status, 0);
        // More than 1000 bytes ensures that a deep, three-seed crawl really ran, so the equality
        // below proves something.
        EXPECT_GT(serial.out.size(), 1000u);
        // Equal output shows that results are written in crawl order, not in the order answers
        // come back.
        EXPECT_EQ(parallel.out, serial.out) << format;
    }
}

// With repeating answers, the program asks each distinct keyword once, reuses the answer for every
// repeat, and its txt still equals the window's crawl, which asks every line.
TEST_F(CrawlProgramTest, EachKeywordIsAskedOnceAndTxtStaysTheWindowsBytes) {
    standin::StandinOptions overlap;
    overlap.overlap = true;
    m_server.setOptions(overlap);
    const Text seeds = gbk("手机\r\n电脑\r\n手机\r\n");
    m_server.clearRequests();
    // The window's requests are recorded first; they give the baseline of every line asked.
    const Text window = windowBytes(seeds, 3);
    std::vector<Text> windowAsked;
    for (const Request& request : m_server.requests())
        windowAsked.push_back(request.keyword);
    const std::set<Text> distinct(windowAsked.begin(), windowAsked.end());
    // At least 20 more asks than distinct keywords ensures that reuse is tested on a real number
    // of repeats.
    ASSERT_GT(windowAsked.size(), distinct.size() + 20) << "the graph repeats keywords";
    // Shuffling is turned on only after the window's baseline, so that the baseline itself is not
    // slowed.
    shuffleAnswers();
    for (const std::string jobs : {"1", "4"}) {
        m_server.clearRequests();
        const ProgramResult once =
            crawl({"--delay", "0", "--depth", "3", "--jobs", jobs, "手机", "电脑", "手机"});
        EXPECT_EQ(once.status, 0) << once.err;
        EXPECT_EQ(once.out, window) << "jobs " << jobs;
        std::vector<Text> asked;
        for (const Request& request : m_server.requests())
            asked.push_back(request.keyword);
        // Each distinct keyword is asked exactly once, whether there is one job or four.
        EXPECT_EQ(asked.size(), distinct.size()) << "jobs " << jobs;
        EXPECT_EQ(std::set<Text>(asked.begin(), asked.end()), distinct);
        // The summary's reused count is the window's asks minus the distinct ones; nothing is
        // empty or failed in this graph.
        const std::string counts =
            "requested " + std::to_string(distinct.size()) + ", answers reused " +
            std::to_string(windowAsked.size() - distinct.size()) + ", with keywords " +
            std::to_string(windowAsked.size()) + ", empty 0, failed 0; " +
            std::to_string(distinct.size()) + " requests made\n";
        EXPECT_NE(once.err.find(counts), std::string::npos) << once.err;

        // --every-line asks every line again like the window: the output is the same and so is the
        // request count.
        m_server.clearRequests();
        const ProgramResult every = crawl({"--delay", "0", "--depth", "3", "--jobs", jobs,
                                           "--every-line", "手机", "电脑", "手机"});
        EXPECT_EQ(every.out, window);
        EXPECT_EQ(m_server.requests().size(), windowAsked.size()) << "jobs " << jobs;
    }
}

// Runs lanzhou-cli with all three standard descriptors on a pseudo-terminal; what it showed.
ProgramResult runOnTerminal(const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment) {
    // An empty result with its default status is returned if the pseudo-terminal cannot be made.
    ProgramResult result;
    int terminal = -1;
    // forkpty gives the child the terminal as its standard input, output and error, and gives the
    // parent the other side in terminal.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return result;
    if (pid == 0) {
        // The environment is changed only in the child, so the test process keeps its own.
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        // argv[0] is the program's path, and the vector ends with a null pointer, as execv needs.
        std::vector<char*> argv = {const_cast<char*>(LANZHOU_CLI_PROGRAM)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(LANZHOU_CLI_PROGRAM, argv.data());
        ::_exit(127);
    }
    // Everything the program shows comes through this one descriptor, so standard output and
    // standard error arrive mixed in result.out.
    char buffer[4096];
    // The terminal's side reads until the program has gone and its last byte was read (EIO).
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) != 0;) {
        // A read cut off by a signal is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        // Any other error, mostly EIO once the child has closed its side, ends the reading.
        if (got < 0)
            break;
        result.out.append(buffer, static_cast<size_t>(got));
    }
    ::close(terminal);
    // Waited for only after the terminal is drained, so a child blocked on a full terminal buffer
    // cannot stall the wait.
    result.status = waitProgram(pid);
    return result;
}

// On a UTF-8 terminal the crawl shows UTF-8 keywords, and the state it kept lets a later run write
// the file without asking again.
TEST_F(CrawlProgramTest, ATerminalShowsTheLocalesTextAndItsStateServesAFile) {
    auto environment = m_environment;
    // C.UTF-8 makes the locale's text UTF-8, which is the encoding the terminal output is checked
    // for.
    environment["LC_ALL"] = "C.UTF-8";
    const std::vector<std::string> arguments = {
        "crawl", "--delay", "0", "--depth", "2", "--state", m_dir.file("run.state"), "手机"};
    const ProgramResult shown = runOnTerminal(arguments, environment);
    ASSERT_EQ(shown.status, 0) << shown.out;
    // The window's bytes at the same depth give the keywords the terminal must show.
    const Text window = windowBytes(gbk("手机\r\n"), 2);
    ASSERT_FALSE(window.empty());
    // The terminal turns each LF into CR LF; the keywords themselves arrive as UTF-8.
    for (const std::string& keyword : lines(gbkToUtf8(window), "\r\n"))
        EXPECT_NE(shown.out.find(keyword + "\r\r\n"), std::string::npos) << keyword;
    // The first window line in GBK bytes must not appear anywhere on the terminal.
    EXPECT_EQ(shown.out.find(window.substr(0, window.find('\r'))), std::string::npos)
        << "no GBK bytes on a UTF-8 terminal";

    // The state made while watching goes on into a file, which keeps the window's bytes.
    m_server.clearRequests();
    auto toFile = arguments;
    // The output option is put before the last argument, the seed, so the seed still ends the
    // list.
    toFile.insert(toFile.end() - 1, {"--output", m_dir.file("out.txt")});
    const ProgramResult file = runProgram(toFile, {}, environment);
    EXPECT_EQ(file.status, 0) << file.err;
    // "going on with " shows that the run read the state file made by the terminal run.
    EXPECT_NE(file.err.find("going on with "), std::string::npos) << file.err;
    EXPECT_EQ(readFileBytes(m_dir.file("out.txt")), window);
    // No request at all: every answer came from the state.
    EXPECT_TRUE(m_server.requests().empty());
}

// Runs killed at random points and then resumed must end with the same bytes as an uninterrupted
// run.
TEST_F(CrawlProgramTest, KilledRunsResumeToTheUninterruptedOutput) {
    standin::StandinOptions overlap;
    overlap.overlap = true;
    m_server.setOptions(overlap);
    shuffleAnswers();
    // Builds one run's arguments; the name picks both the output and its state file, and everyLine
    // adds --every-line.
    const auto arguments = [&](const std::string& name, bool everyLine = false) {
        std::vector<std::string> list = {"crawl",
                                         "--delay",
                                         "0",
                                         "--depth",
                                         "4",
                                         "--jobs",
                                         "4",
                                         "--format",
                                         "csv",
                                         "--output",
                                         m_dir.file(name),
                                         "--state",
                                         m_dir.file(name + ".state"),
                                         "手机",
                                         "电脑"};
        if (everyLine)
            list.push_back("--every-line");
        return list;
    };
    m_server.clearRequests();
    // The every-line run gives the reference bytes and the largest request count.
    ASSERT_EQ(runProgram(arguments("whole", true), {}, m_environment).status, 0);
    const size_t everyLineRequests = m_server.requests().size();
    // With overlap and depth 4 the every-line run makes 2 + 20 + 160 + 960 = 1142 requests, which
    // pins the graph's shape.
    ASSERT_EQ(everyLineRequests, 2u + 20 + 160 + 960);
    const std::string whole = readFileBytes(m_dir.file("whole"));
    m_server.clearRequests();
    // Asking each keyword once must give the same bytes as asking every line.
    ASSERT_EQ(runProgram(arguments("once"), {}, m_environment).status, 0);
    EXPECT_EQ(readFileBytes(m_dir.file("once")), whole);
    const size_t wholeRequests = m_server.requests().size();
    // The margin of 300 requests shows that repeats really were asked only once.
    ASSERT_LT(wholeRequests + 300, everyLineRequests) << "repeats were asked once";

    std::random_device device;
    // The seed is printed by SCOPED_TRACE when a check fails, so a failing order of kills can be
    // run again.
    const unsigned seed = device();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    size_t asked = 0;
    for (int kill = 0; kill < 4; ++kill) {
        // Kill after a random share of the requests that are left; the runs take turns asking
        // every line and each keyword once, so each reads the answers the other kept.
        m_server.clearRequests();
        // Clamped at zero, because every-line runs can ask more than wholeRequests in total.
        const size_t left = wholeRequests - std::min(asked, wholeRequests);
        // Kills after between 1 and a third of the remaining requests; max keeps the modulus at
        // least 1 when few are left.
        const size_t target = 1 + random() % std::max<size_t>(1, left / 3);
        // Odd kills use --every-line, so the resumed state is built by both kinds of run.
        const pid_t pid = startProgram(arguments("resumed", kill % 2 == 1), m_environment,
                                       m_dir.file("o"), m_dir.file("e"));
        // Stops waiting when the target is reached or the run has ended by itself, so a fast run
        // cannot keep the loop going.
        while (m_server.requests().size() < target && !hasEnded(pid))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::kill(pid, SIGKILL);
        // Reaped before counting, so the requests of a run that is gone are all counted.
        const int status = waitProgram(pid);
        asked += m_server.requests().size();
        // Any status other than the killed one means the run ended before the signal.
        if (status != 128 + SIGKILL) {
            // On a busy machine the run may finish before the kill lands: then it is whole.
            EXPECT_EQ(status, 0);
            EXPECT_EQ(readFileBytes(m_dir.file("resumed")), whole);
            break;
        }
        // The output only appears once the run is complete; a killed run leaves no file.
        EXPECT_FALSE(fileExists(m_dir.file("resumed"))) << "never a half output";
    }
    // A killed run's last requests can still be read by the stand-in's connection threads after
    // the run has gone; let them land before counting the next run's requests.
    for (size_t seen = SIZE_MAX; seen != m_server.requests().size();) {
        // Waits until no new request arrives for 300 milliseconds in a row.
        seen = m_server.requests().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    m_server.clearRequests();
    // The last run, without --every-line, finishes from what the earlier runs kept.
    const ProgramResult last = runProgram(arguments("resumed"), {}, m_environment);
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_NE(last.err.find("going on with "), std::string::npos) << last.err;
    EXPECT_EQ(readFileBytes(m_dir.file("resumed")), whole);
    // The temporary output, a dot-prefixed ".partial" beside the output, is gone after a finished
    // run.
    EXPECT_FALSE(fileExists(m_dir.file(".resumed.partial")));
    // Answers kept before the kills were not asked for again, and are counted apart.
    const size_t lastRequests = m_server.requests().size();
    EXPECT_LT(lastRequests, wholeRequests);
    EXPECT_NE(last.err.find("requested " + std::to_string(lastRequests) + ", from " +
                            m_dir.file("resumed.state") + " "),
              std::string::npos)
        << last.err;
    // The summary may not report zero answers taken from the state.
    EXPECT_EQ(last.err.find(m_dir.file("resumed.state") + " 0,"), std::string::npos) << last.err;
    EXPECT_NE(last.err.find("; " + std::to_string(lastRequests) + " requests made\n"),
              std::string::npos)
        << last.err;

    // A state file made with other output-shaping arguments is refused before any request.
    auto other = arguments("resumed");
    // other[4] holds the depth's value, so this turns "4" into "3", an output-shaping argument
    // that differs from the state's.
    other[4] = "3";
    m_server.clearRequests();
    const ProgramResult refused = runProgram(other, {}, m_environment);
    // Status 2 is the status of refused arguments, as in the bad-arguments test below.
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("depth"), std::string::npos) << refused.err;
    EXPECT_TRUE(m_server.requests().empty());
    // The refused run leaves the finished output as it was.
    EXPECT_EQ(readFileBytes(m_dir.file("resumed")), whole);

    // A run whose every answer was kept says so instead of counting them as requested.
    const ProgramResult again = runProgram(arguments("whole"), {}, m_environment);
    // The "whole" state holds every answer, so no request is needed.
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(m_server.requests().empty());
    // The every-line run kept each line's answer; this one takes each keyword's once.
    EXPECT_NE(again.err.find("requested 0, from " + m_dir.file("whole.state") + " " +
                             std::to_string(wholeRequests) + ", answers reused " +
                             std::to_string(everyLineRequests - wholeRequests) + ", "),
              std::string::npos)
        << again.err;
    EXPECT_NE(again.err.find("; 0 requests made\n"), std::string::npos) << again.err;
}

// A budget of 40 requests ends the run at exactly 40 requests, in breadth order and in novelty
// order alike.
TEST_F(CrawlProgramTest, ABudgetEndsTheRunInEitherOrder) {
    standin::StandinOptions overlap;
    overlap.overlap = true;
    m_server.setOptions(overlap);
    for (const std::string order : {"breadth", "novelty"}) {
        m_server.clearRequests();
        // Three jobs must not overshoot: the budget counts requests in flight as well as finished
        // ones.
        const ProgramResult run = crawl({"--delay", "0", "--depth", "4", "--jobs", "3", "--budget",
                                         "40", "--order", order, "--format", "jsonl", "手机"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(m_server.requests().size(), 40u) << order;
        EXPECT_NE(run.err.find("; 40 requests made\n"), std::string::npos) << run.err;
        // The summary names the budget as the reason the run ended.
        EXPECT_NE(run.err.find("the budget of 40 requests ended the run; "), std::string::npos)
            << run.err;
        // Every record's parent was asked (or reused) and lies within the depth.
        std::set<std::string> asked;
        for (const Request& request : m_server.requests())
            asked.insert(gbkToUtf8(request.keyword));
        size_t records = 0;
        for (const std::string& line : lines(run.out, "\n")) {
            const nlohmann::json record = nlohmann::json::parse(line);
            // A record may only come from a keyword that was actually asked, so nothing is written
            // past the budget.
            EXPECT_TRUE(asked.count(record["parent"].get<std::string>())) << line;
            EXPECT_LE(record["level"].get<int>(), 4);
            EXPECT_EQ(record["seed"], "手机");
            ++records;
        }
        // The test expects at least three records per request made.
        EXPECT_GE(records, 40u * 3) << order;
    }
}

// The stand-in's request log, keywords in UTF-8.
std::vector<std::string> askedKeywords(const standin::StandinServer& server) {
    std::vector<std::string> asked;
    for (const Request& request : server.requests())
        asked.push_back(gbkToUtf8(request.keyword));
    return asked;
}

// A second budgeted run with the same state asks thirty new keywords and keeps everything the
// first one found.
TEST_F(CrawlProgramTest, ABudgetedRunWithAStateGoesOnWhereTheLastOneStopped) {
    standin::StandinOptions overlap;
    overlap.overlap = true;
    m_server.setOptions(overlap);
    const std::vector<std::string> arguments = {
        "--delay",           "0",        "--depth",         "3",   "--budget", "30", "--state",
        m_dir.file("state"), "--output", m_dir.file("out"), "手机"};
    m_server.clearRequests();
    // The first run spends the budget of 30 and leaves its answers in the state.
    const ProgramResult first = crawl(arguments);
    EXPECT_EQ(first.status, 0) << first.err;
    const std::vector<std::string> firstAsked = askedKeywords(m_server);
    const std::string firstOut = readFileBytes(m_dir.file("out"));
    m_server.clearRequests();
    const ProgramResult second = crawl(arguments);
    EXPECT_EQ(second.status, 0) << second.err;
    const std::vector<std::string> secondAsked = askedKeywords(m_server);
    // The kept answers cost nothing: thirty new keywords are asked, none again.
    ASSERT_EQ(firstAsked.size(), 30u);
    ASSERT_EQ(secondAsked.size(), 30u);
    // None of the second run's keywords was asked by the first.
    for (const std::string& keyword : secondAsked)
        EXPECT_EQ(std::count(firstAsked.begin(), firstAsked.end(), keyword), 0) << keyword;
    // The summary counts the 30 answers taken from the state.
    EXPECT_NE(second.err.find("from " + m_dir.file("state") + " 30, "), std::string::npos)
        << second.err;
    const std::string secondOut = readFileBytes(m_dir.file("out"));
    // Everything the first run found is found again, in the window's order among the rest.
    std::map<std::string, int> count;
    // Counts each output line, so repeated keywords are compared as a multiset.
    for (const std::string& line : lines(secondOut, "\r\n"))
        ++count[line];
    for (const std::string& line : lines(firstOut, "\r\n"))
        EXPECT_GE(--count[line], 0) << gbkToUtf8(line);
    // Something must be added, since the second run had 30 more requests.
    EXPECT_GT(secondOut.size(), firstOut.size());
}

// Each modifier list asks exactly its expansions of the seed, in list order, after the seed
// itself.
TEST_F(CrawlProgramTest, EachModifierListAsksItsExactRequests) {
    std::vector<std::string> az;
    for (const char* each :
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r",
          "s", "t", "u", "v", "w", "x", "y", "z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"})
        az.push_back(std::string("手机 ") + each);
    std::vector<std::string> questions;
    for (const char* word :
         {"how", "what", "why", "where", "when", "who", "which", "can", "are", "is", "will"})
        questions.push_back(std::string(word) + " 手机");
    std::vector<std::string> prepositions;
    for (const char* word :
         {"for", "with", "without", "near", "to", "like", "vs", "versus", "or", "and"})
        prepositions.push_back(std::string("手机 ") + word);
    std::vector<std::string> zh;
    for (const char* word : {"怎么", "如何", "为什么", "哪里", "哪个", "什么", "谁"})
        zh.push_back(std::string(word) + "手机");
    for (const char* word : {"多少钱", "价格", "排行", "排名", "推荐", "哪个好", "怎么样", "好不好",
                             "是什么", "有哪些", "区别", "图片", "视频", "教程", "官网", "品牌"})
        zh.push_back("手机" + std::string(word));
    // A GBK pattern file with a comment; its {} may stand twice.
    writeFileBytes(m_dir.file("mine"), gbk("# 我的\r\n{}多少钱\r\n  best {} for\r\n{}和{}\r\n"));
    const std::vector<std::string> mine = {"手机多少钱", "best 手机 for", "手机和手机"};
    // Each case pairs an --expand value with the keywords it must ask, in order.
    const struct {
        std::string lists;
        std::vector<std::string> asked;
    } cases[] = {
        {"az", az},
        {"questions", questions},
        {"prepositions", prepositions},
        {"zh", zh},
        {"@" + m_dir.file("mine"), mine},
        // Lists in the order given; a pattern in two lists is asked once.
        {"prepositions,@" + m_dir.file("mine") + ",prepositions",
         [&] {
             // The repeated list adds nothing, so the expected requests are the prepositions and
             // then the file's patterns once.
             std::vector<std::string> both = prepositions;
             both.insert(both.end(), mine.begin(), mine.end());
             return both;
         }()},
    };
    for (const auto& c : cases) {
        m_server.clearRequests();
        const ProgramResult run =
            crawl({"--delay", "0", "--jobs", "1", "--expand", c.lists, "手机"});
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> expected = {"手机"};
        // The seed is asked before any of its expansions.
        expected.insert(expected.end(), c.asked.begin(), c.asked.end());
        EXPECT_EQ(askedKeywords(m_server), expected) << c.lists;
        // Every answer is written, the keyword's own first.
        Text answers;
        // Each asked keyword's answers are written in the order asked, the seed's own first.
        for (const std::string& keyword : expected)
            answers += JoinLines(standin::RelatedTo(gbk(keyword)));
        EXPECT_EQ(run.out, answers) << c.lists;
    }
}

// Expanded records name the pattern that made them, in both csv and jsonl, and expansion asks no
// keyword twice.
TEST_F(CrawlProgramTest, ExpandedRecordsNameTheirModifier) {
    writeFileBytes(m_dir.file("mine"), "best {} for\n");
    const std::vector<std::string> common = {
        "--delay", "0", "--depth", "2", "--expand", "@" + m_dir.file("mine"), "手机"};
    auto csvArguments = common;
    csvArguments.insert(csvArguments.end(), {"--format", "csv"});
    const ProgramResult csv = crawl(csvArguments);
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::string> rows = lines(csv.out.substr(3), "\r\n");
    // Header, 3 answers for 手机, 3 for "best 手机 for", and 6 × 3 = 18 at level 2: 25 rows.
    ASSERT_EQ(rows.size(), 1u + 3 + 3 + 6 * 3);
    // With --expand the csv gains a modifier column.
    EXPECT_EQ(rows[0], "keyword,parent,seed,level,source,market,modifier");
    const std::string best = gbkToUtf8(standin::RelatedTo(gbk("best 手机 for"))[0]);
    // rows[4] is the first answer of the expanded keyword, after the header and the seed's three
    // answers; its parent and seed are the seed itself.
    EXPECT_EQ(rows[4], best + ",手机,手机,1,related,,best {} for");
    // Level 2 is not expanded: its records have an empty modifier.
    EXPECT_EQ(rows.back().substr(rows.back().size() - 12), ",2,related,,") << rows.back();

    auto jsonlArguments = common;
    jsonlArguments.insert(jsonlArguments.end(), {"--format", "jsonl"});
    const ProgramResult jsonl = crawl(jsonlArguments);
    const std::vector<std::string> objects = lines(jsonl.out, "\n");
    ASSERT_EQ(objects.size(), rows.size() - 1);
    // The seed's own answers have an empty modifier.
    EXPECT_EQ(nlohmann::json::parse(objects[0])["modifier"], "");
    // objects[3] is the same record as rows[4], because jsonl has no header.
    EXPECT_EQ(nlohmann::json::parse(objects[3])["modifier"], "best {} for");
    EXPECT_EQ(nlohmann::json::parse(objects[3])["parent"], "手机");

    // An expanded keyword that is also a seed, or was found, is asked once.
    writeFileBytes(m_dir.file("again"), "{}\n{} a\n");
    m_server.clearRequests();
    // "手机 a" is both a seed and one of az's expansions of 手机, so keywords meet from several sides.
    const ProgramResult overlap =
        crawl({"--delay", "0", "--expand", "az,@" + m_dir.file("again"), "手机", "手机 a"});
    EXPECT_EQ(overlap.status, 0) << overlap.err;
    const std::vector<std::string> asked = askedKeywords(m_server);
    const std::set<std::string> distinct(asked.begin(), asked.end());
    // Equal sizes mean no keyword was asked twice.
    EXPECT_EQ(asked.size(), distinct.size());
    // 手机 with 36 + the two patterns (the first is 手机 itself), then 手机 a likewise, whose
    // own keyword and "{}" were asked already.
    EXPECT_EQ(asked.size(), 1u + 36 + 36);
    EXPECT_NE(overlap.err.find("answers reused 3"), std::string::npos) << overlap.err;
}

TEST_F(CrawlProgramTest, ExpansionSaysBeforeTheFirstRequestHowManyItMayMake) {
    // Pages without related searches end the run after its first level.
    m_server.setHandler([](const Request&) -> std::optional<Reply> {
        // Every keyword gets a page without related searches, so no level-2 keyword is found.
        return Reply{200, {}, "<html>nothing related</html>", false, false};
    });
    const ProgramResult wide =
        crawl({"--delay", "0", "--depth", "4", "--expand", "az,questions,prepositions,zh", "a"});
    EXPECT_EQ(wide.status, 0) << wide.err;
    // 81 questions on level 1 (the keyword and 80 modifiers), ten times more on each level after.
    EXPECT_EQ(wide.err.find("lanzhou-cli crawl: --expand may make up to 89991 requests"), 0u)
        << wide.err;
    // Only level 1 is asked, because the pages give nothing to go deeper with.
    EXPECT_EQ(m_server.requests().size(), 81u);
    const ProgramResult narrow = crawl({"--delay", "0", "--depth", "3", "--expand", "az", "a"});
    // This smaller expansion gives no warning.
    EXPECT_EQ(narrow.err.find("may make"), std::string::npos) << narrow.err;
    const ProgramResult budget =
        crawl({"--delay", "0", "--depth", "4", "--budget", "50", "--expand", "az,questions", "a"});
    // A budget already bounds the requests, so there is no warning either.
    EXPECT_EQ(budget.err.find("may make"), std::string::npos) << budget.err;
}

TEST_F(CrawlProgramTest, RetriesScriptedFailuresAndListsWhatStillFails) {
    // Shared with the server's threads, which may outlive this function's frame.
    struct Seen {
        std::mutex mutex;
        std::map<std::string, int> attempts;
        // Reads a count under the lock; a keyword that was never asked reads 0.
        int operator[](const std::string& keyword) {
            std::lock_guard lock(mutex);
            return attempts[keyword];
        }
    };
    // Held by shared_ptr so that the handler's copy keeps the counts alive.
    auto seen = std::make_shared<Seen>();
    m_server.setHandler([seen](const Request& request) -> std::optional<Reply> {
        const std::string keyword = request.keyword;
        int attempt = 0;
        {
            std::lock_guard lock(seen->mutex);
            // The first request for a keyword sees attempt 1, a retry sees 2.
            attempt = ++seen->attempts[keyword];
        }
        // The first attempts of r503, r429 and r520 fail and their retries succeed; dead and 坏
        // fail every time.
        if (keyword == "r503" && attempt == 1)
            return Reply{503, {}, "busy", false, false};
        if (keyword == "r429" && attempt == 1)
            return Reply{429, {{"Retry-After", "1"}}, "slow down", false, false};
        if (keyword == "dead")
            return Reply{503, {{"Retry-After", "0"}}, "gone", false, false};
        // A 404 returns a page with no related searches; it is answered but empty, never retried.
        if (keyword == "r404")
            return Reply{404, {}, "<html>no block here</html>", false, false};
        if (keyword == "r520" && attempt == 1)
            return Reply{520, {}, "origin error", false, false};
        if (keyword == gbk("坏"))
            return Reply{429, {{"Retry-After", "0"}}, "slow down", false, false};
        return std::nullopt;
    });
    const ProgramResult result =
        crawl({"--delay", "0", "--jobs", "3", "--retries", "1", "--output", m_dir.file("out"),
               "r503", "dead", "r429", "r404", "r520", "ok"});
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_EQ((*seen)["r503"], 2);
    EXPECT_EQ((*seen)["r429"], 2);
    EXPECT_EQ((*seen)["dead"], 2);
    EXPECT_EQ((*seen)["r404"], 1) << "another status is the page, not a failure";
    EXPECT_EQ((*seen)["r520"], 2) << "a CDN's 520 is asked again";
    Text expected;
    // Only the keywords that finally answered add lines; r404 is empty and dead failed.
    for (const char* keyword : {"r503", "r429", "r520", "ok"})
        expected += JoinLines(standin::RelatedTo(keyword));
    EXPECT_EQ(readFileBytes(m_dir.file("out")), expected);
    // Each failed keyword with its last reason; the summary counts reasons.
    EXPECT_EQ(readFileBytes(m_dir.file("out.failed")), "dead\tHTTP 503\r\n");
    // Six keywords plus one retry each for r503, r429, r520 and dead make 10 requests; four have
    // keywords, r404 is empty and dead is failed.
    EXPECT_NE(
        result.err.find(
            "requested 6, with keywords 4, empty 1, failed 1: 1 HTTP 503; 10 requests made\n"),
        std::string::npos)
        << result.err;

    // The failed list follows --encoding, like the output.
    const ProgramResult utf8 = crawl({"--delay", "0", "--retries", "0", "--encoding", "utf-8",
                                      "--output", m_dir.file("out8"), "坏", "dead"});
    EXPECT_EQ(utf8.status, 3);
    // With --encoding utf-8 the failed list is UTF-8, in the order the keywords were given.
    EXPECT_EQ(readFileBytes(m_dir.file("out8.failed")), "坏\tHTTP 429\r\ndead\tHTTP 503\r\n");
    EXPECT_NE(utf8.err.find("failed 2: 1 HTTP 429, 1 HTTP 503"), std::string::npos) << utf8.err;

    // To standard output, the failed keywords go to standard error; a later clean run removes a
    // stale list.
    const ProgramResult toStdout = crawl({"--delay", "0", "--retries", "0", "dead", "ok"});
    EXPECT_EQ(toStdout.status, 3);
    EXPECT_EQ(toStdout.out, JoinLines(standin::RelatedTo("ok")));
    // Without an output file, the failed keywords and their reasons go to standard error.
    EXPECT_NE(toStdout.err.find("failed: dead (HTTP 503)\n"), std::string::npos) << toStdout.err;
    // A clean run to the same output removes the out.failed left by the first run.
    EXPECT_EQ(crawl({"--delay", "0", "--output", m_dir.file("out"), "ok"}).status, 0);
    EXPECT_FALSE(fileExists(m_dir.file("out.failed")));
}

// Each bad argument list exits with 2 before any request and changes no file.
TEST_F(CrawlProgramTest, RefusesBadArgumentsBeforeAnyRequest) {
    writeFileBytes(m_dir.file("seeds"), "a\n");
    writeFileBytes(m_dir.file("existing"), "keep me");
    // A read-only output that must stay untouched.
    writeFileBytes(m_dir.file("read-only"), "keep me too");
    ::chmod(m_dir.file("read-only").c_str(), 0444);
    ::mkdir(m_dir.file("data").c_str(), 0777);
    ::mkdir(m_dir.file("folder.failed").c_str(), 0777);
    // A pattern file with no {} in any pattern.
    writeFileBytes(m_dir.file("holeless"), "# mine\n{} price\nbest phone\n");
    writeFileBytes(m_dir.file("comments"), "# nothing but comments\n\n");
    // Each of these lists must be refused on its own.
    const std::vector<std::vector<std::string>> bad = {
        // Modifier lists: unknown, missing, unreadable, a pattern without {}, none at all.
        {"--expand", "nope", "a"},
        {"--expand", "az,", "a"},
        {"--expand", "az,@" + m_dir.file("missing"), "a"},
        {"--expand", "@" + m_dir.file("data"), "a"},
        {"--expand", "@" + m_dir.file("holeless"), "a"},
        {"--expand", "@" + m_dir.file("comments"), "a"},
        {"--expand", "@", "a"},
        {"--expand-levels", "1", "a"},
        {"--expand", "az", "--expand-levels", "0", "a"},
        {"--expand", "az", "--expand-levels", "2", "a"},
        // Numbers are decimal: no octal, no hex.
        {"--delay", "0x10", "a"},
        {"--jobs", "0100", "a"},
        {"--depth", "016", "a"},
        {"--depth", "1.5", "a"},
        {"--depth", "", "a"},
        // Templates no request could use.
        {"--source", "suggest:http://127.0.0.1:99999/?q={searchTerms}", "a"},
        {"--source", "suggest:http://?q={searchTerms}", "a"},
        {"--source", "suggest:http://127.0.0.1:abc/?q={searchTerms}", "a"},
        {"--source", "suggest:http://[::1/?q={searchTerms}", "a"},
        // A state file that the output, its failed list or its temporary file would overwrite,
        // also spelled another way before any of them exists.
        {"--state", m_dir.file("new"), "--output", m_dir.path() + "/./new", "a"},
        {"--state", m_dir.file("data/../new"), "--output", m_dir.file("new"), "a"},
        {"--state", m_dir.file("new.failed"), "--output", m_dir.file("new"), "a"},
        {"--state", m_dir.file(".new.partial"), "--output", m_dir.file("new"), "a"},
        // The failed list cannot be written.
        {"--output", m_dir.file("folder"), "a"},
        {"--depth", "0", "a"},
        {"--depth", "16", "a"},
        {"--depth", "x", "a"},
        {"--source", "nope", "a"},
        {"--jobs", "0", "a"},
        {"--delay", "-1", "a"},
        {"--retries", "-1", "a"},
        {"--budget", "0", "a"},
        {"--order", "random", "a"},
        {"--order", "novelty", "--every-line", "a"},
        {"--budget", "x", "a"},
        {"--format", "xml", "a"},
        {"--format", "jsonl", "--encoding", "gbk", "a"},
        {"--seeds", m_dir.file("missing")},
        {"--seeds", m_dir.file("seeds"), "a"},
        {},
        {"--data", m_dir.path()},
        {"--data", m_dir.path(), "--category", "21"},
        {"--data", m_dir.path(), "--category", "1"},
        {"--category", "1", "a"},
        {"--output", m_dir.file("no/such/folder/out"), "a"},
        {"--output", m_dir.file("existing"), "--state", m_dir.file("no/state"), "a"},
        {"--bogus", "a"},
        {"--output", m_dir.file("existing"), "--state", m_dir.file("existing"), "a"},
        {"--output", m_dir.file("read-only"), "a"},
        {"--output", m_dir.path(), "a"},
    };
    // Each refusal gives status 2, no standard output, and one error line that points to --help.
    for (const auto& arguments : bad) {
        const ProgramResult result = crawl(arguments);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
    }
    // No refused run may have reached the server.
    EXPECT_TRUE(m_server.requests().empty());
    EXPECT_EQ(readFileBytes(m_dir.file("existing")), "keep me");
    // No temporary output is left beside the existing file.
    EXPECT_FALSE(fileExists(m_dir.file(".existing.partial")));
    EXPECT_EQ(readFileBytes(m_dir.file("read-only")), "keep me too");
    // The state-clash cases create neither the output nor its failed list.
    EXPECT_FALSE(fileExists(m_dir.file("new")));
    EXPECT_FALSE(fileExists(m_dir.file("new.failed")));
    // folder.failed is a directory, so the failed list for this output cannot be written, and the
    // error names the system's EISDIR reason.
    EXPECT_NE(crawl({"--output", m_dir.file("folder"), "a"}).err.find(std::strerror(EISDIR)),
              std::string::npos);
    EXPECT_EQ(crawl({"--help"}).status, 0);
    EXPECT_NE(crawl({"--help"}).out.find("--state FILE"), std::string::npos);
    // The help names every preset and the proxy variables, within 80 columns.
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"--help"}, {"crawl", "--help"}}) {
        const std::string help = runProgram(command).out;
        // Only the crawl help is checked for the source presets; both helps must name the proxy
        // variables.
        if (command.size() > 1) {
            for (const SourcePreset& preset : SourcePresets())
                EXPECT_NE(help.find(preset.name), std::string::npos) << preset.name;
        }
        for (const char* variable : {"http_proxy", "https_proxy"})
            EXPECT_NE(help.find(variable), std::string::npos) << variable;
        // Every help line fits in 80 columns.
        for (const std::string& line : lines(help, "\n"))
            EXPECT_LE(line.size(), 80u) << line;
    }
}

// A leading zero is still decimal, and an output of "-" means standard output.
TEST_F(CrawlProgramTest, NumbersAreDecimalAndStandardOutputIsADash) {
    ASSERT_TRUE(ensureDataFolder(m_dir.path()));
    writeFileBytes(m_dir.file("data/zz-8.txt"), "eight\r\n");
    // Decimal "010" is 10; read as octal it would be 8, and jg-8.txt would be replaced.
    writeFileBytes(m_dir.file("data/jg-8.txt"), "kept\r\n");
    writeFileBytes(m_dir.file("data/zz-10.txt"), "ten\r\n");
    const ProgramResult ten =
        crawl({"--delay", "00", "--depth", "01", "--data", m_dir.path(), "--category", "010"});
    EXPECT_EQ(ten.status, 0) << ten.err;
    EXPECT_EQ(readFileBytes(m_dir.file("data/jg-10.txt")), JoinLines(standin::RelatedTo("ten")));
    // The category 8 results stay as they were.
    EXPECT_EQ(readFileBytes(m_dir.file("data/jg-8.txt")), "kept\r\n");

    const ProgramResult dash = runProgram({"crawl", "--delay", "0", "--output", "-", "a"}, {},
                                          m_environment, m_dir.path());
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(dash.out, JoinLines(standin::RelatedTo("a")));
    // "-" does not create a file of that name, nor a failed list for it.
    EXPECT_FALSE(fileExists(m_dir.file("-")));
    EXPECT_FALSE(fileExists(m_dir.file("-.failed")));

    // An unknown option before any subcommand is refused with status 2 and named in the error.
    const ProgramResult bogus = runProgram({"--bogus"});
    EXPECT_EQ(bogus.status, 2);
    EXPECT_NE(bogus.err.find("unknown option '--bogus'"), std::string::npos) << bogus.err;
}

// A write error on standard output fails the run with status 1 but leaves the state usable.
TEST_F(CrawlProgramTest, AClosedStandardOutputFailsTheRunAndLeavesTheStateWhole) {
    const std::string state = m_dir.file("state");
    // Standard output is closed for this run.
    const ProgramResult closed = runProgram({"crawl", "--delay", "0", "--state", state, "a"}, {},
                                            m_environment, {}, {STDOUT_FILENO});
    EXPECT_EQ(closed.status, 1) << closed.err;
    EXPECT_NE(closed.err.find("cannot write standard output"), std::string::npos) << closed.err;
    // The journal took no results: the next run goes on from it and prints them.
    m_server.clearRequests();
    const ProgramResult next = crawl({"--delay", "0", "--state", state, "a"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, JoinLines(standin::RelatedTo("a")));
    // The next run takes the one kept answer from the state and prints it without asking.
    EXPECT_NE(next.err.find("going on with 1 answers"), std::string::npos) << next.err;
    EXPECT_TRUE(m_server.requests().empty());

    // A closed standard input reads as an error, not as another file.
    const ProgramResult noInput = runProgram({"crawl", "--seeds", "-", "--state", state}, {},
                                             m_environment, {}, {STDIN_FILENO});
    EXPECT_EQ(noInput.status, 2) << noInput.err;
    EXPECT_NE(noInput.err.find("cannot read standard input"), std::string::npos) << noInput.err;
}

// SIGINT and SIGTERM both remove the temporary output and leave the state.
TEST_F(CrawlProgramTest, InterruptedRunsRemoveTheirPartialOutput) {
    auto asked = std::make_shared<std::atomic<int>>(0);
    // The second and later requests wait two seconds, so the run is still busy when it is
    // signalled.
    m_server.setHandler([asked](const Request&) -> std::optional<Reply> {
        if (++*asked > 1)
            std::this_thread::sleep_for(std::chrono::seconds(2));
        return std::nullopt;
    });
    for (const int signal : {SIGINT, SIGTERM}) {
        *asked = 0;
        const std::string state = m_dir.file("state" + std::to_string(signal));
        const pid_t pid = startProgram(
            {"crawl", "--delay", "0", "--output", m_dir.file("out"), "--state", state, "a", "b"},
            m_environment, m_dir.file("o"), m_dir.file("e"));
        // Waiting for the second request ensures the first answer was handled and the temporary
        // output exists.
        while (*asked < 2 && !hasEnded(pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The temporary output is present before the signal, so its absence afterwards has
        // meaning.
        ASSERT_TRUE(fileExists(m_dir.file(".out.partial")));
        ::kill(pid, signal);
        // The run ends with 128 plus the signal number, the status a signal-ended run gives.
        EXPECT_EQ(waitProgram(pid), 128 + signal);
        EXPECT_FALSE(fileExists(m_dir.file(".out.partial"))) << strsignal(signal);
        EXPECT_FALSE(fileExists(m_dir.file("out")));
        // The state is kept for a later resume.
        EXPECT_TRUE(fileExists(state));
    }
}

// The crawl waits for the window's hold on the results and for the seed writer's lock, and then
// replaces the results.
TEST_F(CrawlProgramTest, ReplacesACategorysResultsBesideTheWindow) {
    ASSERT_TRUE(ensureDataFolder(m_dir.path()));
    const Text seeds = gbk("手机\r\n电脑\r\n");
    writeFileBytes(m_dir.file("data/zz-3.txt"), seeds);
    writeFileBytes(m_dir.file("data/jg-3.txt"), "old results\r\n");
    // The window holds the result file while it loads the category; the crawl waits for it.
    FileHold hold;
    // Keeps a hold on the results file, as the window does while it loads a category.
    ReadWholeFile(m_dir.file("data/jg-3.txt"), &hold);
    ASSERT_TRUE(hold.active());
    // Another process is writing the seeds; the crawl reads them once it is done.
    const int writing = ::open(m_dir.file("data/zz-3.txt").c_str(), O_RDWR | O_CLOEXEC);
    // An exclusive lock on the seeds file makes the crawl wait before it reads them.
    ASSERT_EQ(::flock(writing, LOCK_EX), 0);
    const pid_t pid = startProgram(
        {"crawl", "--delay", "0", "--depth", "2", "--data", m_dir.path(), "--category", "3"},
        m_environment, m_dir.file("o"), m_dir.file("e"));
    // After 300 milliseconds the old results must still be there, so the crawl waited.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(readFileBytes(m_dir.file("data/jg-3.txt")), "old results\r\n");
    // Releasing the hold and closing the descriptor, which drops the lock, lets the crawl go on.
    hold.release();
    ::close(writing);
    EXPECT_EQ(waitProgram(pid), 0) << readFileBytes(m_dir.file("e"));
    // The new results equal the window's crawl of the seeds at depth 2.
    EXPECT_EQ(readFileBytes(m_dir.file("data/jg-3.txt")), windowBytes(seeds, 2));
    // The seeds file is only read, never changed.
    EXPECT_EQ(readFileBytes(m_dir.file("data/zz-3.txt")), seeds);
}

// A results file that becomes read-only during the run gives status 1, an error naming the file
// and its reason, and keeps the old results.
TEST_F(CrawlProgramTest, TellsWhyACategorysResultsCouldNotBeReplaced) {
    ASSERT_TRUE(ensureDataFolder(m_dir.path()));
    writeFileBytes(m_dir.file("data/zz-4.txt"), gbk("手机\r\n"));
    writeFileBytes(m_dir.file("data/jg-4.txt"), "old results\r\n");
    // The result file turns read-only while the crawl runs, after its arguments were checked.
    auto asked = std::make_shared<std::atomic<bool>>(false);
    auto go = std::make_shared<std::atomic<bool>>(false);
    // The first request blocks until go is set, so the file's mode can change after the arguments
    // were checked.
    m_server.setHandler([asked, go](const Request&) -> std::optional<Reply> {
        *asked = true;
        while (!*go)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::nullopt;
    });
    const pid_t pid =
        startProgram({"crawl", "--delay", "0", "--data", m_dir.path(), "--category", "4"},
                     m_environment, m_dir.file("o"), m_dir.file("e"));
    // Stops waiting if the run ended early, so the loop cannot hang.
    while (!*asked && !hasEnded(pid))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::chmod(m_dir.file("data/jg-4.txt").c_str(), 0444);
    *go = true;
    // Status 1 is a failure during the run, not a refused argument.
    EXPECT_EQ(waitProgram(pid), 1);
    const std::string err = readFileBytes(m_dir.file("e"));
    EXPECT_NE(
        err.find("cannot write " + m_dir.file("data/jg-4.txt") + ": " + std::strerror(EACCES)),
        std::string::npos)
        << err;
    // The failed replacement leaves the old results in place.
    EXPECT_EQ(readFileBytes(m_dir.file("data/jg-4.txt")), "old results\r\n");
}

} // namespace
} // namespace lanzhou::test
