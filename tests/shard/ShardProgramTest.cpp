// Four shards of a crawl run under GNU parallel against the stand-in and joined by
// lanzhou-cli merge give the records of the unsplit run, in the seeds' order.
#include "ProgramRun.h"
#include "StandinServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace lanzhou::test {
namespace {

// Each test gets a fresh temporary directory and a local HTTP server that every crawl reaches
// through http_proxy.
class ShardProgramTest : public ::testing::Test {
protected:
    // no_proxy is emptied so no host bypasses the proxy, and HOME points into the temporary
    // directory so anything the program writes under HOME goes there. The seed list has 15 lines,
    // and one blank plus two repeats leave 12 distinct seeds, the same 12 as order in the first
    // test.
    void SetUp() override {
        ASSERT_TRUE(m_server.start());
        m_environment = {{"http_proxy", "http://127.0.0.1:" + std::to_string(m_server.port())},
                         {"no_proxy", ""},
                         {"HOME", m_dir.path()}};
        // Repeats and an empty line, as a real list has them.
        writeFileBytes(m_dir.file("seeds"), "手机\n电脑\n相机\n耳机\n\n手表\n手机\n平板\n键盘\n"
                                            "鼠标\n音箱\n电视\n冰箱\n空调\n电脑\n");
    }

    // These arguments give zero delay, depth 3, two jobs, the chosen output format and the seeds
    // file; callers append further options.
    std::vector<std::string> crawlArguments(const std::string& format) const {
        return {"crawl", "--delay", "0",        "--depth", "3",       "--jobs",
                "2",     "--quiet", "--format", format,    "--seeds", m_dir.file("seeds")};
    }

    standin::StandinServer m_server;
    std::map<std::string, std::string> m_environment;
    TempDir m_dir;
};

// The records (lines after the header) of a csv or jsonl output.
std::vector<std::string> recordsOf(const std::string& bytes, bool csv) {
    std::vector<std::string> records;
    size_t start = 0;
    if (csv)
        start = bytes.find('\n') + 1;
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
        records.push_back(bytes.substr(start, end + 1 - start));
    EXPECT_EQ(start, bytes.size());
    return records;
}

// JSON records carry the seed by name. CSV records hold it as the third field, following the
// keyword, parent, seed order of the header.
std::string seedOf(const std::string& record, bool csv) {
    if (!csv)
        return nlohmann::json::parse(record)["seed"];
    // The stand-in's keywords hold no comma or quote: the third field as it stands.
    const size_t first = record.find(',');
    const size_t second = record.find(',', first + 1);
    return record.substr(second + 1, record.find(',', second + 1) - second - 1);
}

TEST_F(ShardProgramTest, FourShardsUnderGnuParallelMergeToTheUnsplitRecords) {
    const std::vector<std::string> order = {"手机", "电脑", "相机", "耳机", "手表", "平板",
                                            "键盘", "鼠标", "音箱", "电视", "冰箱", "空调"};
    for (const std::string format : {"csv", "jsonl"}) {
        SCOPED_TRACE(format);
        const bool csv = format == "csv";
        m_server.clearRequests();
        // The unsplit run writes its records to stdout, which arrives as out.
        const ProgramResult whole = runProgram(crawlArguments(format), {}, m_environment);
        ASSERT_EQ(whole.status, 0) << whole.err;
        const size_t wholeRequests = m_server.requests().size();
        // 12 distinct seeds with 13 requests each at depth 3 make 156. Crawling a repeated seed
        // again would raise the count.
        ASSERT_EQ(wholeRequests, 12u * 13) << "each distinct keyword once";

        // The line the README gives, with this build's program.
        m_server.clearRequests();
        // --will-cite silences GNU parallel's citation notice, and -j4 runs the four shards at
        // once.
        std::vector<std::string> parallel = {"--will-cite", "-j4", LANZHOU_CLI_PROGRAM};
        for (const std::string& argument : crawlArguments(format))
            parallel.push_back(argument);
        // GNU parallel puts each value after ::: in place of {}. So shard 1/4 writes part-1 and so
        // on, up to 4/4.
        const std::string part = m_dir.file("part-{}." + format);
        parallel.insert(parallel.end(),
                        {"--shard", "{}/4", "--output", part, ":::", "1", "2", "3", "4"});
        const ProgramResult shards = runCommand("parallel", parallel, m_environment);
        ASSERT_EQ(shards.status, 0)
            << "GNU parallel (scripts/install-deps.sh installs it): " << shards.err;
        // Together the shards must make exactly the unsplit run's requests, so no seed is crawled
        // twice or left out.
        EXPECT_EQ(m_server.requests().size(), wholeRequests) << "every seed in exactly one shard";

        std::vector<std::string> merge = {"merge", "--seeds", m_dir.file("seeds"), "--output",
                                          m_dir.file("merged")};
        for (int k = 1; k <= 4; ++k) {
            const std::string name = m_dir.file("part-" + std::to_string(k) + "." + format);
            // With 12 seeds over 4 shards, each shard must get at least one record.
            EXPECT_GT(recordsOf(readFileBytes(name), csv).size(), 0u) << "shard " << k;
            merge.push_back(name);
        }
        const ProgramResult merged = runProgram(merge, {}, m_environment);
        ASSERT_EQ(merged.status, 0) << merged.err;

        // The unsplit run's records, each seed's together in the seeds' order, each seed's in
        // the order the crawl wrote them.
        std::vector<std::string> expected = recordsOf(whole.out, csv);
        // The sort key is the seed's place in order. A stable sort keeps each seed's records in
        // the order the crawl wrote them, and a seed missing from order would sort last.
        std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            return std::find(order.begin(), order.end(), seedOf(a, csv)) <
                   std::find(order.begin(), order.end(), seedOf(b, csv));
        });
        const std::string bytes = readFileBytes(m_dir.file("merged"));
        EXPECT_EQ(recordsOf(bytes, csv), expected);
        // The merged CSV header must match the unsplit run's byte for byte, including any
        // byte-order mark before it.
        if (csv) {
            EXPECT_EQ(bytes.substr(0, bytes.find('\n')), whole.out.substr(0, whole.out.find('\n')));
        }
    }
}

TEST_F(ShardProgramTest, ShardAndMergeArgumentsAreCheckedBeforeAnyRequest) {
    // 0/4 and 5/4 fall outside 1 to 4, 4 has no count, and a/b has no numbers. Each must exit with
    // status 2 and a message naming --shard.
    for (const std::string shard : {"0/4", "5/4", "4", "a/b"}) {
        auto arguments = crawlArguments("csv");
        arguments.insert(arguments.end(), {"--shard", shard});
        const ProgramResult result = runProgram(arguments, {}, m_environment);
        EXPECT_EQ(result.status, 2) << shard;
        EXPECT_NE(result.err.find("--shard"), std::string::npos) << result.err;
    }
    // Argument checks come before any crawling, so the server saw no request.
    EXPECT_TRUE(m_server.requests().empty());

    // Every merge below is refused. The text line is no crawl record, the CSV record's seed z is
    // not among the seeds, the third file does not exist, and the last call gives no --seeds. Each
    // refusal exits with status 2, prints a single error line and writes nothing to stdout.
    writeFileBytes(m_dir.file("txt"), "手机价格\r\n");
    writeFileBytes(m_dir.file("csv"), "keyword,parent,seed,level,source,market\r\nx,y,z,1,r,\r\n");
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"merge", "--seeds", m_dir.file("seeds"), m_dir.file("txt")},
             {"merge", "--seeds", m_dir.file("seeds"), m_dir.file("csv")},
             {"merge", "--seeds", m_dir.file("seeds"), m_dir.file("missing")},
             {"merge", m_dir.file("csv")}}) {
        const ProgramResult result = runProgram(bad, {}, m_environment);
        EXPECT_EQ(result.status, 2) << bad.back();
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
} // namespace lanzhou::test
