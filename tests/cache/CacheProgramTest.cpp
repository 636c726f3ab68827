// lanzhou-cli crawl --cache end to end against the stand-in: a second run asks nothing, a deeper
// one only what is new, runs share one file at once, a killed run leaves a cache the next one
// uses, failures are not kept, and files that are not caches are refused untouched.
#include "Gbk.h"
#include "ProgramRun.h"
#include "StandinServer.h"
#include "TempDir.h"
#include "Text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace lanzhou::test {
namespace {

using standin::Reply;
using standin::Request;

class CacheProgramTest : public ::testing::Test {
protected:
    // Each test starts the local server and sends the program to it through http_proxy. no_proxy
    // is emptied so that no host skips the proxy.
    void SetUp() override {
        ASSERT_TRUE(m_server.start());
        m_environment = {{"http_proxy", "http://127.0.0.1:" + std::to_string(m_server.port())},
                         {"no_proxy", ""}};
    }

    ProgramResult crawl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "crawl");
        return runProgram(arguments, {}, m_environment);
    }

    // A full crawl command line with no delay, four jobs and the given depth and format. --cache
    // is added only when a path is given, and the seeds always come last.
    std::vector<std::string> crawlArguments(int depth, const std::string& format,
                                            const std::string& cache,
                                            const std::vector<std::string>& seeds) {
        std::vector<std::string> arguments = {
            "crawl",  "--delay", "0",        "--depth", std::to_string(depth),
            "--jobs", "4",       "--format", format};
        if (!cache.empty())
            arguments.insert(arguments.end(), {"--cache", cache});
        arguments.insert(arguments.end(), seeds.begin(), seeds.end());
        return arguments;
    }

    // The keywords the server was asked for, with repeats, so a keyword asked twice counts twice.
    std::multiset<Text> askedKeywords() const {
        std::multiset<Text> asked;
        for (const Request& request : m_server.requests())
            asked.insert(request.keyword);
        return asked;
    }

    // Answers each keyword after a wait that depends on it, so parallel requests end out of
    // order.
    void shuffleAnswers() {
        // Returning nullopt leaves the usual reply in place and only adds a wait of 0 to 4 ms,
        // taken from the keyword's hash.
        m_server.setHandler([](const Request& request) -> std::optional<Reply> {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::hash<std::string>()(request.keyword) % 5));
            return std::nullopt;
        });
    }

    standin::StandinServer m_server;
    std::map<std::string, std::string> m_environment;
    TempDir m_dir;
};

// Checks whether the child has ended without reaping it. WNOHANG returns at once, and WNOWAIT
// leaves the child for waitProgram to collect. info starts zeroed, so si_pid equals pid only once
// the child has exited.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

std::string integrityOf(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

// Moves every answer's arrival time back by the given seconds, so the cache looks that much older.
void ageAnswers(const std::string& path, int seconds) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql = "UPDATE answers SET arrived = arrived - " + std::to_string(seconds);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(CacheProgramTest, SecondRunAsksNothingAndDeeperRunAsksOnlyWhatIsNew) {
    const std::string cache = m_dir.file("answers.db");
    // The txt pass runs first and fills the cache file; the csv pass then finds it already full.
    for (const std::string format : {"txt", "csv"}) {
        SCOPED_TRACE(format);
        // Two seeds at depth 2 mean each seed plus its three related keywords, 2 + 6 = 8 requests.
        const auto arguments = crawlArguments(2, format, "", {"手机", "电脑"});
        // The run without a cache gives the reference output for this format.
        const ProgramResult plain = runProgram(arguments, {}, m_environment);
        ASSERT_EQ(plain.status, 0) << plain.err;

        m_server.clearRequests();
        const auto cached = crawlArguments(2, format, cache, {"手机", "电脑"});
        const ProgramResult first = runProgram(cached, {}, m_environment);
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(first.out, plain.out);
        // A cache made by the txt run serves the csv run: the key is the answer's, not the form's.
        EXPECT_EQ(m_server.requests().size(), format == "txt" ? 2u + 6 : 0u);

        m_server.clearRequests();
        // The same command again must be served wholly from the cache.
        const ProgramResult second = runProgram(cached, {}, m_environment);
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(second.out, plain.out);
        EXPECT_TRUE(m_server.requests().empty());
        // Answers from the cache are not counted as requested.
        EXPECT_NE(second.err.find("requested 0, from the cache 8, with keywords 8, empty 0, "
                                  "failed 0; 0 requests made\n"),
                  std::string::npos)
            << second.err;
    }

    // One level deeper: only the third level's keywords, none asked before, each once.
    m_server.clearRequests();
    // At depth 3 the eight cached answers are reused. Only the nine third-level keywords of each
    // seed are asked.
    const ProgramResult deeper =
        runProgram(crawlArguments(3, "txt", cache, {"手机", "电脑"}), {}, m_environment);
    EXPECT_EQ(deeper.status, 0) << deeper.err;
    EXPECT_NE(deeper.err.find("from the cache 8, "), std::string::npos) << deeper.err;
    // The expected keywords are the related keywords of each seed's related keywords, taken from
    // the server's own table.
    std::multiset<Text> expected;
    for (const char* seed : {"手机", "电脑"})
        for (const Text& first : standin::RelatedTo(gbk(seed)))
            for (const Text& second : standin::RelatedTo(first))
                expected.insert(second);
    EXPECT_EQ(askedKeywords(), expected);
    EXPECT_EQ(deeper.out,
              runProgram(crawlArguments(3, "txt", "", {"手机", "电脑"}), {}, m_environment).out);
}

TEST_F(CacheProgramTest, FailedAnswersAreNotKeptAndOldOnesAgeOut) {
    const std::string cache = m_dir.file("answers.db");
    // dead gets a 503 every time, and every other keyword gets the usual reply.
    m_server.setHandler([](const Request& request) -> std::optional<Reply> {
        if (request.keyword == "dead")
            return Reply{503, {}, "busy", false, false};
        return std::nullopt;
    });
    // With retries off, the single 503 is final.
    const auto arguments = std::vector<std::string>{"--delay", "0",   "--retries", "0",
                                                    "--cache", cache, "dead",      "alive"};
    // Status 3 is what a run that ends with a failed keyword returns here.
    EXPECT_EQ(crawl(arguments).status, 3);
    m_server.clearRequests();
    const ProgramResult again = crawl(arguments);
    EXPECT_EQ(again.status, 3);
    // Only dead is asked again: alive's answer was kept and dead's failure was not.
    EXPECT_EQ(askedKeywords(), std::multiset<Text>{"dead"});
    EXPECT_NE(again.err.find("requested 1, from the cache 1, with keywords 1, empty 0, "
                             "failed 1: 1 HTTP 503; 1 request made\n"),
              std::string::npos)
        << again.err;

    // Two hours old: too old for 90 minutes, young enough for three hours.
    ageAnswers(cache, 7200);
    m_server.clearRequests();
    // A 3h max age accepts the two-hour-old answer, so no request is made.
    EXPECT_EQ(crawl({"--delay", "0", "--cache", cache, "--max-age", "3h", "alive"}).status, 0);
    EXPECT_TRUE(m_server.requests().empty());
    // 90m refuses the old answer, so alive is asked again and the new answer is stored.
    EXPECT_EQ(crawl({"--delay", "0", "--cache", cache, "--max-age", "90m", "alive"}).status, 0);
    EXPECT_EQ(askedKeywords(), std::multiset<Text>{"alive"});
    m_server.clearRequests();
    // The answer that just arrived is young enough even for 1m.
    EXPECT_EQ(crawl({"--delay", "0", "--cache", cache, "--max-age", "1m", "alive"}).status, 0);
    EXPECT_TRUE(m_server.requests().empty()) << "the new answer replaced the old one";
}

TEST_F(CacheProgramTest, RefusesWhatIsNotACacheBeforeAnyRequest) {
    writeFileBytes(m_dir.file("text"), "手机\r\n");
    sqlite3* db = nullptr;
    // A database with a table named answers that is still not a cache.
    ASSERT_EQ(sqlite3_open(m_dir.file("other.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE answers(keyword); INSERT INTO answers VALUES ('x');", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
    // A state file is a file of this program, but not a cache.
    ASSERT_EQ(crawl({"--delay", "0", "--state", m_dir.file("state"), "手机"}).status, 0);
    ::mkdir(m_dir.file("folder").c_str(), 0777);
    // Bad lines: non-cache files, a folder, a missing parent folder, an unknown max-age unit,
    // --max-age without --cache, and one file used as both cache and state.
    const std::vector<std::vector<std::string>> bad = {
        {"--cache", m_dir.file("text")},
        {"--cache", m_dir.file("other.db")},
        {"--cache", m_dir.file("state")},
        {"--cache", m_dir.file("folder")},
        {"--cache", m_dir.file("no/such/folder/c.db")},
        {"--cache", m_dir.file("c.db"), "--max-age", "7w"},
        {"--max-age", "7d"},
        {"--cache", m_dir.file("state"), "--state", m_dir.file("state")},
    };
    m_server.clearRequests();
    // Each bad line must exit with status 2 and a one-line error, change no existing file, and
    // create neither the output nor c.db.
    for (std::vector<std::string> arguments : bad) {
        std::map<std::string, std::string> before;
        for (const char* name : {"text", "other.db", "state"})
            before[name] = readFileBytes(m_dir.file(name));
        // Output goes to a file so that its absence can be checked afterwards.
        arguments.insert(arguments.end(), {"--delay", "0", "--output", m_dir.file("out"), "手机"});
        const ProgramResult result = crawl(arguments);
        EXPECT_EQ(result.status, 2) << arguments[1];
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        for (const auto& [name, bytes] : before)
            EXPECT_EQ(readFileBytes(m_dir.file(name)), bytes) << name << " after " << arguments[1];
        EXPECT_FALSE(fileExists(m_dir.file("out")));
        EXPECT_FALSE(fileExists(m_dir.file("c.db")));
    }
    // Every bad line is refused before any request is made.
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(CacheProgramTest, RunsAtOnceShareOneNewCache) {
    shuffleAnswers();
    const std::string cache = m_dir.file("shared.db");
    // The seed lists overlap, so the runs may ask for and store the same keywords at the same
    // time.
    const std::vector<std::vector<std::string>> seeds = {
        {"手机", "电脑"}, {"电脑", "相机"}, {"相机", "手机", "耳机"}};
    std::vector<std::string> expected;
    for (const auto& list : seeds)
        expected.push_back(runProgram(crawlArguments(3, "jsonl", "", list), {}, m_environment).out);

    m_server.clearRequests();
    std::vector<pid_t> runs;
    for (size_t i = 0; i < seeds.size(); ++i)
        runs.push_back(startProgram(crawlArguments(3, "jsonl", cache, seeds[i]), m_environment,
                                    m_dir.file("out" + std::to_string(i)),
                                    m_dir.file("err" + std::to_string(i))));
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(waitProgram(runs[i]), 0) << readFileBytes(m_dir.file("err" + std::to_string(i)));
        EXPECT_EQ(readFileBytes(m_dir.file("out" + std::to_string(i))), expected[i]) << i;
    }
    // Four seeds, 1 + 3 + 9 keywords each: never more requests than three lone runs would make.
    EXPECT_LE(m_server.requests().size(), 3u * 2 * 13);
    // Writers running at the same time must leave a sound database.
    EXPECT_EQ(integrityOf(cache), "ok");

    m_server.clearRequests();
    // A run over all four seeds afterwards finds every answer in the shared cache.
    const ProgramResult all = runProgram(
        crawlArguments(3, "jsonl", cache, {"耳机", "相机", "电脑", "手机"}), {}, m_environment);
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(CacheProgramTest, KilledRunsLeaveACacheTheNextRunUses) {
    shuffleAnswers();
    const std::string cache = m_dir.file("answers.db");
    const auto arguments = crawlArguments(4, "csv", cache, {"手机", "电脑"});
    const auto plain = crawlArguments(4, "csv", "", {"手机", "电脑"});
    m_server.clearRequests();
    const ProgramResult whole = runProgram(plain, {}, m_environment);
    ASSERT_EQ(whole.status, 0);
    const size_t wholeRequests = m_server.requests().size();
    // Depth 4 from two seeds makes 2 + 6 + 18 + 54 = 80 requests, each level three times the one
    // before.
    ASSERT_EQ(wholeRequests, 2u + 6 + 18 + 54);

    // A fresh seed each time, printed through SCOPED_TRACE so that a failing timing can be
    // repeated.
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Killed while it may still be making the new cache file: the next run still makes or uses it.
    for (int kill = 0; kill < 3; ++kill) {
        // Each early kill uses a new file, so the kill can land while that file is still being
        // created.
        const std::string early = m_dir.file("early" + std::to_string(kill) + ".db");
        const pid_t pid = startProgram(crawlArguments(4, "csv", early, {"手机", "电脑"}),
                                       m_environment, m_dir.file("o"), m_dir.file("e"));
        // Kills after 0 to just under 15 ms.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 15'000));
        ::kill(pid, SIGKILL);
        waitProgram(pid);
        // A depth-1 run on the same file must then succeed and leave it sound.
        const ProgramResult next =
            runProgram(crawlArguments(1, "csv", early, {"手机", "电脑"}), {}, m_environment);
        EXPECT_EQ(next.status, 0) << "after an early kill " << kill << ": " << next.err;
        EXPECT_EQ(integrityOf(early), "ok");
    }

    size_t asked = 0;
    size_t kills = 0;
    // Up to four kills of the full run on one cache file; kills counts them for the bound at the
    // end.
    for (int kill = 0; kill < 4; ++kill, ++kills) {
        m_server.clearRequests();
        const size_t left = wholeRequests - asked;
        // Between 1 and a third of the requests not yet seen; e.g. with 80 left, 1 + random() % 26
        // gives 1 to 26.
        const size_t target = 1 + random() % std::max<size_t>(1, left / 3);
        const pid_t pid = startProgram(arguments, m_environment, m_dir.file("o"), m_dir.file("e"));
        // Polls every 200 µs until the server has seen the target number of requests or the run
        // ends by itself.
        while (m_server.requests().size() < target && !hasEnded(pid))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::kill(pid, SIGKILL);
        const int status = waitProgram(pid);
        // asked adds up the requests made by the killed runs.
        asked += m_server.requests().size();
        EXPECT_EQ(integrityOf(cache), "ok") << "after kill " << kill;
        // waitProgram reports a death by signal as 128 plus the signal number, as this check
        // assumes.
        if (status != 128 + SIGKILL) {
            // On a busy machine the run may finish before the kill lands: then it is whole.
            EXPECT_EQ(status, 0);
            EXPECT_EQ(readFileBytes(m_dir.file("o")), whole.out);
            break;
        }
    }
    m_server.clearRequests();
    // A last full run must finish with the same output as a run without a cache.
    const ProgramResult last = runProgram(arguments, {}, m_environment);
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(last.out, whole.out);
    // Answers kept before the kills were not asked for again.
    EXPECT_LT(m_server.requests().size(), wholeRequests);
    // Each kill may cost the answers of the four requests then in flight, no more.
    EXPECT_LE(m_server.requests().size() + asked, wholeRequests + 4 * kills);
}

TEST_F(CacheProgramTest, StateFileAndCacheTogetherResumeToTheSameBytes) {
    const std::string cache = m_dir.file("answers.db");
    auto arguments = crawlArguments(3, "txt", cache, {"手机", "电脑"});
    // --state goes before the two seeds so that they stay last.
    arguments.insert(arguments.end() - 2, {"--state", m_dir.file("state")});
    const ProgramResult first = runProgram(arguments, {}, m_environment);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out,
              runProgram(crawlArguments(3, "txt", "", {"手机", "电脑"}), {}, m_environment).out);
    // The state file replays the whole run even from an emptied cache.
    ASSERT_EQ(::unlink(cache.c_str()), 0);
    m_server.clearRequests();
    const ProgramResult again = runProgram(arguments, {}, m_environment);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, first.out);
    EXPECT_TRUE(m_server.requests().empty());
    // The replay took nothing from the cache: the state file alone rebuilt the output.
    EXPECT_NE(again.err.find("from the cache 0, "), std::string::npos) << again.err;
}

} // namespace
} // namespace lanzhou::test
