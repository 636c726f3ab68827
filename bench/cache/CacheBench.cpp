// A depth-5 crawl run again with --cache: it must make no request, and its whole run is timed
// against a bare SQLite SELECT loop reading the same answers from the same file.
#include "BenchRow.h"
#include "CliRun.h"
#include "StandinServer.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace lanzhou;

// Opens the cache, reads the answer of every keyword by its key as the crawl does, and closes
// it; the number of answers found and their bytes, so the loop cannot be skipped.
size_t selectLoop(const std::string& path, const std::string& source,
                  const std::vector<Text>& keywords, size_t& bytes) {
    sqlite3* db = nullptr;
    size_t found = 0;
    bytes = 0;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT block, keywords FROM answers WHERE source = ?1 AND market = ?2 "
                       "AND keyword = ?3 AND arrived >= ?4",
                       -1, &select, nullptr);
    for (const Text& keyword : keywords) {
        sqlite3_bind_text(select, 1, source.data(), static_cast<int>(source.size()), SQLITE_STATIC);
        sqlite3_bind_text(select, 2, "", 0, SQLITE_STATIC);
        sqlite3_bind_blob(select, 3, keyword.data(), static_cast<int>(keyword.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(select, 4, INT64_MIN);
        if (sqlite3_step(select) == SQLITE_ROW) {
            ++found;
            const auto* blob = static_cast<const char*>(sqlite3_column_blob(select, 1));
            const std::string answer(blob == nullptr ? "" : blob,
                                     static_cast<size_t>(sqlite3_column_bytes(select, 1)));
            bytes += answer.size() + static_cast<size_t>(sqlite3_column_int(select, 0));
        }
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return found;
}

} // namespace

int main() {
    char folder[] = "/tmp/lanzhou-bench-cache-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    const std::string dir = folder;
    const std::string cache = dir + "/answers.db";
    standin::StandinServer server;
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the stand-in\n");
        return 1;
    }
    // The overlapping graph of the requests bench: the same depth-5 crawl.
    standin::StandinOptions options;
    options.overlap = true;
    server.setOptions(options);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(server.port());
    const auto arguments = [&](const std::string& output) {
        return std::vector<std::string>{"crawl",    "--depth", "5",       "--delay", "0",
                                        "--jobs",   "4",       "--quiet", "--cache", cache,
                                        "--output", output,    "phone"};
    };

    server.clearRequests();
    const int firstStatus = bench::RunCli(arguments(dir + "/first.txt"), proxy).status;
    std::set<Text> asked;
    for (const standin::Request& request : server.requests())
        asked.insert(request.keyword);
    const std::vector<Text> keywords(asked.begin(), asked.end());

    server.clearRequests();
    int againStatus = 0;
    const double again = bench::bestSeconds(
        5, [&] { againStatus |= bench::RunCli(arguments(dir + "/again.txt"), proxy).status; });
    const size_t againRequests = server.requests().size();
    const bool sameBytes =
        bench::ReadBytes(dir + "/again.txt") == bench::ReadBytes(dir + "/first.txt") &&
        !bench::ReadBytes(dir + "/first.txt").empty();

    size_t found = 0;
    size_t bytes = 0;
    // The key's source is the source as given: the default, "related".
    const double related =
        bench::bestSeconds(5, [&] { found = selectLoop(cache, "related", keywords, bytes); });
    // What any run of the program costs before its first answer, for reading the figure.
    const double start = bench::bestSeconds(5, [&] { bench::RunCli({"--version"}, proxy); });
    const double ratio = again / related;
    char figure[512];
    std::snprintf(figure, sizeof figure,
                  "cache, the depth-5 crawl again with --cache (%zu requests; %zu answers, "
                  "%.1f ms; lanzhou-cli --version alone %.1f ms) / a bare SQLite SELECT loop over "
                  "the same answers (%.1f ms)",
                  againRequests, keywords.size(), again * 1000, start * 1000, related * 1000);
    bench::printRow(figure, ratio, "<= 2.00",
                    ratio <= 2.0 && firstStatus == 0 && againStatus == 0 && againRequests == 0 &&
                        sameBytes && found == keywords.size() && bytes > 0);

    server.stop();
    for (const char* name : {"first.txt", "again.txt", "answers.db"})
        std::remove((dir + "/" + name).c_str());
    ::rmdir(folder);
    return 0;
}
