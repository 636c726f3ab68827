// Requests a crawl makes on a keyword graph whose keywords are reached from several parents, as
// on a real suggestion service: asking each distinct keyword once against the least possible,
// and the keywords a request budget finds in novelty order against breadth order.
#include "BenchRow.h"
#include "CliRun.h"
#include "Gbk.h"
#include "StandinServer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace lanzhou;

// Keeps only the pieces followed by `end`: text after the last separator is dropped, so "a\r\nb"
// gives {"a"} and an empty text gives nothing.
std::vector<std::string> splitLines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
        lines.push_back(text.substr(start, at - start));
    return lines;
}

// The keywords of a csv crawl output (UTF-8, a byte-order mark and a header) with their level.
std::vector<std::pair<std::string, int>> csvRecords(const std::string& bytes) {
    std::vector<std::pair<std::string, int>> records;
    // Skips the three-byte UTF-8 byte-order mark; output of three bytes or fewer yields no
    // records.
    const std::vector<std::string> rows =
        splitLines(bytes.size() > 3 ? bytes.substr(3) : "", "\r\n");
    // Starts at 1 to skip the header row.
    for (size_t i = 1; i < rows.size(); ++i) {
        // keyword,parent,seed,level,...: the stand-in's keywords hold no comma.
        std::vector<std::string> fields = splitLines(rows[i] + ",", ",");
        // Rows with fewer than four fields are dropped; a non-numeric level reads as 0.
        if (fields.size() >= 4)
            records.emplace_back(fields[0], std::atoi(fields[3].c_str()));
    }
    return records;
}

// Rounds the share to a whole percent, e.g. 0.456 gives "46%".
std::string percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", share * 100);
    return text;
}

} // namespace

int main() {
    char folder[] = "/tmp/lanzhou-bench-requests-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    const std::string dir = folder;
    standin::StandinServer server;
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the stand-in\n");
        return 1;
    }
    standin::StandinOptions options;
    options.overlap = true;
    server.setOptions(options);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string seed = "phone";
    // Extra flags go before the seed; the request log is cleared first, so the list holds only
    // this run's requested keywords, repeats kept.
    const auto crawl = [&](std::vector<std::string> extra, const std::string& output) {
        std::vector<std::string> arguments = {"crawl",  "--depth", "5",       "--delay",  "0",
                                              "--jobs", "4",       "--quiet", "--output", output};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(seed);
        server.clearRequests();
        const int status = bench::RunCli(arguments, proxy).status;
        std::vector<Text> asked;
        for (const standin::Request& request : server.requests())
            asked.push_back(request.keyword);
        return std::make_pair(status, asked);
    };

    // The window's way, every line asked, against each distinct keyword once.
    const auto every = crawl({"--every-line", "--format", "csv"}, dir + "/every.csv");
    const auto once = crawl({"--format", "csv"}, dir + "/once.csv");
    // The distinct keywords the every-line run asked are the least any crawl of this graph must
    // ask.
    const std::set<Text> distinct(every.second.begin(), every.second.end());
    const std::string everyCsv = bench::ReadBytes(dir + "/every.csv");
    const std::vector<std::pair<std::string, int>> records = csvRecords(everyCsv);
    // The share of each level's lines that were keywords not found before.
    std::map<int, std::pair<size_t, size_t>> levels;
    // The seed starts as seen, so lines that repeat it are not counted as new.
    std::set<std::string> seen = {seed};
    // For each level, first counts its lines and second those whose keyword appeared on no earlier
    // line; 100 lines with 30 new give "30%".
    for (const auto& [keyword, level] : records) {
        ++levels[level].first;
        levels[level].second += seen.insert(keyword).second ? 1 : 0;
    }
    std::string shares;
    for (const auto& [level, counts] : levels)
        shares += (shares.empty() ? "" : ", ") +
                  percent(static_cast<double>(counts.second) / static_cast<double>(counts.first));
    // Asking each keyword once must not change the output: both runs succeed and write
    // byte-identical, non-empty csv.
    const bool sameOutput = every.first == 0 && once.first == 0 && !records.empty() &&
                            bench::ReadBytes(dir + "/once.csv") == everyCsv;
    // At most 1 (with slack for rounding) together with the set check below means every distinct
    // keyword was asked exactly once.
    const double reuseRatio =
        static_cast<double>(once.second.size()) / static_cast<double>(distinct.size());
    const double everyRatio =
        static_cast<double>(every.second.size()) / static_cast<double>(distinct.size());
    char figure[512];
    std::snprintf(figure, sizeof figure,
                  "requests, depth-5 crawl of one seed, new keywords per level %s: requests made / "
                  "distinct keywords asked (%zu / %zu; every line: %.2f)",
                  shares.c_str(), once.second.size(), distinct.size(), everyRatio);
    bench::printRow(figure, reuseRatio, "<= 1.00",
                    reuseRatio <= 1.0 + 1e-9 && sameOutput &&
                        std::set<Text>(once.second.begin(), once.second.end()) == distinct);

    // A quarter of those requests as a budget: the distinct keywords each order finds.
    const size_t budget = once.second.size() / 4;
    // Runs a budgeted crawl in the given order and counts the distinct non-empty lines of its txt
    // output; requests made and exit status come back through the references.
    const auto foundBy = [&](const std::string& order, size_t& requests, int& status) {
        const std::string output = dir + "/" + order + ".txt";
        const auto run = crawl({"--budget", std::to_string(budget), "--order", order}, output);
        requests = run.second.size();
        status = run.first;
        std::set<std::string> found;
        for (const std::string& line : splitLines(bench::ReadBytes(output), "\r\n"))
            if (!line.empty())
                found.insert(line);
        return found.size();
    };
    size_t breadthRequests = 0;
    size_t noveltyRequests = 0;
    // Starting at -1 means a status that was never set fails the check.
    int breadthStatus = -1;
    int noveltyStatus = -1;
    const size_t breadth = foundBy("breadth", breadthRequests, breadthStatus);
    const size_t novelty = foundBy("novelty", noveltyRequests, noveltyStatus);
    // A breadth run that found nothing gives 0, which fails the goal instead of dividing by zero.
    const double orderRatio = breadth == 0 ? 0 : static_cast<double>(novelty) / breadth;
    std::snprintf(figure, sizeof figure,
                  "requests, budget of %zu (a quarter of the depth-5 crawl): distinct keywords "
                  "found by --order novelty / by --order breadth (%zu / %zu)",
                  budget, novelty, breadth);
    // Both orders must have spent exactly the budget, so novelty cannot pass by asking more.
    bench::printRow(figure, orderRatio, ">= 1.30",
                    orderRatio >= 1.3 && breadthStatus == 0 && noveltyStatus == 0 &&
                        breadthRequests == budget && noveltyRequests == budget);

    server.stop();
    for (const char* name : {"every.csv", "once.csv", "breadth.txt", "novelty.txt"})
        std::remove((dir + "/" + name).c_str());
    ::rmdir(folder);
    return 0;
}
