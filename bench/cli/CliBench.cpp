// lanzhou-cli against the stand-in: eight jobs against one and against a bare libcurl multi loop
// doing the same requests, and the peak memory of crawls writing a million keywords.
#include "BenchRow.h"
#include "CliRun.h"
#include "Fetch.h"
#include "StandinServer.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace lanzhou;

// Builds the lanzhou-cli arguments for a quiet depth-2 crawl with no delay, the given job count,
// format and output file, then appends `seeds` keywords after all flags; seeds 3 ends the list
// with seed0 seed1 seed2.
std::vector<std::string> crawlArguments(int seeds, int jobs, const std::string& format,
                                        const std::string& output) {
    std::vector<std::string> arguments = {
        "crawl",    "--depth", "2",       "--delay",  "0",   "--jobs", std::to_string(jobs),
        "--format", format,    "--quiet", "--output", output};
    for (int i = 0; i < seeds; ++i)
        arguments.push_back("seed" + std::to_string(i));
    return arguments;
}

// Takes every body chunk and drops it; returning size * count tells libcurl the whole chunk was
// accepted, so the transfer is not ended as a write error.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The same requests as the crawl, eight in flight at all times, bodies thrown away; `answered`
// counts the requests that came back with status 200, so a loop that failed fast is not fast.
double multiLoop(const std::vector<std::string>& targets, const std::string& proxy, int inFlight,
                 size_t& answered) {
    answered = 0;
    const auto start = std::chrono::steady_clock::now();
    CURLM* multi = curl_multi_init();
    size_t next = 0;
    int running = 0;
    const auto add = [&] {
        CURL* handle = curl_easy_init();
        const std::string url = "http://" + std::string(kSearchHost) + targets[next++];
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
        curl_multi_add_handle(multi, handle);
    };
    // Fills the window before the first perform: with 1,100 targets and inFlight 8, targets 0 to 7
    // are added.
    while (next < targets.size() && next < static_cast<size_t>(inFlight))
        add();
    do {
        curl_multi_perform(multi, &running);
        int left = 0;
        // Each finished transfer frees a slot that is refilled at once with the next target, so up
        // to inFlight stay in flight until the targets run out.
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            long code = 0;
            curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &code);
            // A transfer counts only if it completed at the curl level and got status 200; a
            // refused connection or a 404 adds 0.
            answered += message->data.result == CURLE_OK && code == 200;
            curl_multi_remove_handle(multi, message->easy_handle);
            curl_easy_cleanup(message->easy_handle);
            if (next < targets.size())
                add();
        }
        // A second perform starts the handles added while draining messages, so `running` includes
        // them before the loop decides to wait or stop.
        curl_multi_perform(multi, &running);
        if (running > 0)
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    } while (running > 0 || next < targets.size());
    curl_multi_cleanup(multi);
    // The time includes creating and cleaning up the multi handle, not just the transfers.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

// Counts '\n' bytes, so a last line without one is not counted; a missing file gives 0, which
// fails every line-count check below.
size_t countLines(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    size_t lines = 0;
    if (file == nullptr)
        return 0;
    for (int c; (c = std::fgetc(file)) != EOF;)
        lines += c == '\n';
    std::fclose(file);
    return lines;
}

// Appends the value with two decimals and its unit, e.g. ("x", 1.234, "s") gives "x (1.23 s)".
std::string withCount(const std::string& figure, double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, " (%.2f %s)", value, unit);
    return figure + text;
}

} // namespace

int main() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    char folder[] = "/tmp/lanzhou-bench-cli-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    const std::string output = std::string(folder) + "/out";
    const std::string outputOne = std::string(folder) + "/out-one";

    standin::StandinServer server;
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the stand-in\n");
        return 1;
    }
    const std::string proxy = "http://127.0.0.1:" + std::to_string(server.port());

    // About 10,000 keywords: 100 seeds, 10 related each, two levels (1,100 requests).
    standin::StandinOptions slow;
    // With 20 ms per answer the crawl is bound by waiting, so eight jobs could approach an eighth
    // of the time (0.125); the goal of 0.20 leaves slack.
    slow.latencyMs = 20;
    slow.width = 10;
    server.setOptions(slow);
    // The --jobs 1 run writes its own file so its bytes can be compared with the --jobs 8 output.
    const bench::CliRun one = bench::RunCli(crawlArguments(100, 1, "txt", outputOne), proxy);
    const bench::CliRun eight = bench::RunCli(crawlArguments(100, 8, "txt", output), proxy);
    // Both runs wrote every keyword (one per line), and the same bytes.
    const bool sameWork = one.status == 0 && eight.status == 0 &&
                          countLines(output) == 10'000 + 1'000 &&
                          bench::ReadBytes(output) == bench::ReadBytes(outputOne);
    // Below 1 means eight jobs were faster; 2.4 s against 22 s gives about 0.11, which passes.
    const double jobsRatio = eight.seconds / one.seconds;
    bench::printRow(
        withCount("cli two-level crawl of 11,000 keywords, 20 ms answers, --jobs 8 time "
                  "/ --jobs 1 time, s for 8",
                  eight.seconds, "s"),
        jobsRatio, "<= 0.20", jobsRatio <= 0.2 && sameWork);

    // Rebuilds the 1,100 targets the crawl asks: the 100 seeds and the 10 keywords related to
    // each; the 10,000 second-level keywords are written but never asked.
    std::vector<std::string> targets;
    for (int i = 0; i < 100; ++i) {
        const Text seed = "seed" + std::to_string(i);
        targets.push_back(*RequestTarget(seed));
    }
    for (int i = 0; i < 100; ++i)
        for (const Text& keyword : standin::RelatedTo("seed" + std::to_string(i), 10))
            targets.push_back(*RequestTarget(keyword));
    size_t answered = 0;
    const double bare = multiLoop(targets, proxy, 8, answered);
    // Both sides make the same requests, so time of the loop over time of the cli is the cli's
    // rate over the loop's; 2.0 s against 2.4 s gives 0.83, which passes.
    const double rateRatio = bare / eight.seconds;
    bench::printRow(withCount("cli --jobs 8 request rate / bare libcurl multi loop with 8 in "
                              "flight, the same 1,100 requests, s for the loop",
                              bare, "s"),
                    rateRatio, ">= 0.80",
                    rateRatio >= 0.8 && sameWork && answered == targets.size());

    // A million keywords: 100 seeds, 100 related each, two levels; half of it from 50 seeds.
    standin::StandinOptions wide;
    // A fresh options value, so the 20 ms latency no longer applies; width 100 gives 10,000
    // keywords at level one and 1,000,000 at level two, plus one csv header line.
    wide.width = 100;
    server.setOptions(wide);
    const bench::CliRun million = bench::RunCli(crawlArguments(100, 8, "csv", output), proxy);
    const bool wholeMillion = countLines(output) == 1 + 10'000 + 1'000'000;
    // Both crawls write the same file, so the first one's lines must be counted before this run
    // overwrites it.
    const bench::CliRun half = bench::RunCli(crawlArguments(50, 8, "csv", output), proxy);
    const bool wholeHalf = countLines(output) == 1 + 5'000 + 500'000;
    const double peakMb = static_cast<double>(million.peakKb) / 1024.0;
    bench::printRow("cli peak memory of a csv crawl writing 1,010,000 keywords, MB", peakMb,
                    "<= 200", peakMb <= 200 && million.status == 0 && wholeMillion);
    // Half the seeds gives half the keywords, so memory growing in proportion would give about 2;
    // the row passes up to 2.30.
    const double peakRatio = static_cast<double>(million.peakKb) / static_cast<double>(half.peakKb);
    bench::printRow(withCount("cli peak memory, 1,010,000-keyword csv crawl / 505,000-keyword one, "
                              "MB for the smaller",
                              static_cast<double>(half.peakKb) / 1024.0, "MB"),
                    peakRatio, "<= 2.30", peakRatio <= 2.3 && half.status == 0 && wholeHalf);

    server.stop();
    std::remove(output.c_str());
    std::remove(outputOne.c_str());
    ::rmdir(folder);
    return 0;
}
