// Extraction against one memchr pass over the same bytes, and a crawl level against a bare
// libcurl loop doing the same requests to the same stand-in server.
#include "BenchRow.h"
#include "Crawl.h"
#include "Extract.h"
#include "Fetch.h"
#include "Gbk.h"
#include "StandinServer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace lanzhou;

// Stands for the window: hands out the seeds, counts the appends and ignores everything else.
class NullWindow : public WindowOps {
public:
    explicit NullWindow(Text seeds) : m_seeds(std::move(seeds)) {}
    Text readText(Editor editor) override { return editor == Editor::Seed ? m_seeds : Text(); }
    void setText(Editor, const Text&) override {}
    void appendText(Editor editor, const Text& text) override {
        if (editor == Editor::Results && !text.empty())
            ++appends;
    }
    void showMessage(const Text&, const Text&, MessageButtons) override {}
    void setCategoryCaption(int, const Text&) override {}
    void setComboText(Combo, const Text&) override {}

    int appends = 0;

private:
    Text m_seeds;
};

volatile size_t g_sink = 0;

// The row misses unless the extraction gives `expected` and the baseline scans every byte (no
// 0x01 to stop it early), so neither side can look fast by skipping the work.
void extractionRow(const std::string& figure, const std::string& page,
                   const RelatedKeywords& expected, double goal) {
    const int repeats = 20;
    RelatedKeywords found;
    const double extract = bench::bestSeconds(repeats, [&] {
        found = ExtractRelatedKeywords(page);
        g_sink = g_sink + found.keywords.size();
    });
    bool scannedAll = true;
    const double scan = bench::bestSeconds(repeats, [&] {
        scannedAll = std::memchr(page.data(), '\x01', page.size()) == nullptr;
        g_sink = g_sink + scannedAll;
    });
    const double ratio = extract / scan;
    char goalText[32];
    std::snprintf(goalText, sizeof goalText, "<= %.0fx", goal);
    const bool sameWork = found == expected && scannedAll;
    bench::printRow(figure + " (" + std::to_string(static_cast<long>(extract * 1e6)) + " us" +
                        (sameWork ? "" : "; wrong result") + ")",
                    ratio, goalText, sameWork && ratio <= goal);
}

size_t countBytes(char*, size_t size, size_t count, void* received) {
    *static_cast<size_t*>(received) += size * count;
    return size * count;
}

// What one side of the crawl row did in each of its runs: the requests the stand-in served and
// the answers that arrived (appends for the crawl, bodies for the bare loop); the fewest count.
struct Work {
    size_t served = SIZE_MAX;
    size_t arrived = SIZE_MAX;
    void note(size_t servedNow, size_t arrivedNow) {
        served = std::min(served, servedNow);
        arrived = std::min(arrived, arrivedNow);
    }
};

double bareLoop(const std::vector<std::string>& targets, const std::string& connectTo,
                standin::StandinServer& server, Work& work) {
    curl_slist* connect = curl_slist_append(nullptr, connectTo.c_str());
    return bench::bestSeconds(3, [&] {
        server.clearRequests();
        size_t bodies = 0;
        for (const std::string& target : targets) {
            CURL* handle = curl_easy_init();
            const std::string url = "http://www.soso.com" + target;
            size_t received = 0;
            curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
            curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
            curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connect);
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, countBytes);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
            if (curl_easy_perform(handle) == CURLE_OK && received > 0)
                ++bodies;
            curl_easy_cleanup(handle);
        }
        work.note(server.requests().size(), bodies);
    });
}

} // namespace

int main() {
    const std::string realistic = standin::PageFor(gbk("手机"), 100 * 1024);
    extractionRow("extraction, 100 KB realistic page, time / one memchr pass", realistic,
                  {true, JoinLines(standin::RelatedTo(gbk("手机")))}, 20);

    std::string starts;
    while (starts.size() < (1u << 20))
        starts += gbk("相关搜索：");
    extractionRow("extraction, 1 MB of block starts without end, time / memchr pass", starts, {},
                  50);
    const std::string dashes = gbk("相关搜索：") + std::string(1u << 20, '-') + "</table></div>";
    extractionRow("extraction, 1 MB of dashes without quote, time / memchr pass", dashes,
                  {true, ""}, 50);
    // The shape that drives the keyword pattern: half a million empty keywords in one block.
    std::string pairs = gbk("相关搜索：");
    Text emptyKeywords;
    while (pairs.size() < (1u << 20)) {
        pairs += "-'";
        emptyKeywords += "\r\n";
    }
    pairs += "</table></div>";
    extractionRow("extraction, 1 MB of -' pairs in one block, time / memchr pass", pairs,
                  {true, emptyKeywords}, 50);

    unsetenv("http_proxy");
    standin::StandinServer server;
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the stand-in\n");
        return 1;
    }
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    auto context = std::make_shared<CrawlContext>();
    context->http = {address, 60'000, 60'000};

    const int keywords = 1000;
    Text seeds;
    std::vector<std::string> targets;
    for (int i = 0; i < keywords; ++i) {
        const Text keyword = gbk("关键词") + std::to_string(i);
        seeds += keyword + "\r\n";
        targets.push_back(*RequestTarget(keyword));
    }
    AppState state;
    state.setDepthSetting("1");
    state.setDelaySetting("0");
    Work crawled;
    const double crawl = bench::bestSeconds(3, [&] {
        NullWindow window(seeds);
        server.clearRequests();
        runLevel(state, window, 1, context);
        crawled.note(server.requests().size(), static_cast<size_t>(window.appends));
    });
    Work bareWork;
    const double bare = bareLoop(targets, "www.soso.com:80:" + address, server, bareWork);
    const double ratio = crawl / bare;
    // A side that did less than the whole work would make any ratio meaningless.
    const size_t least =
        std::min({crawled.served, crawled.arrived, bareWork.served, bareWork.arrived});
    bench::printRow("crawl level of 1,000 keywords at delay 0, crawl time / bare libcurl loop (" +
                        std::to_string(static_cast<long>(keywords / crawl)) + " vs " +
                        std::to_string(static_cast<long>(keywords / bare)) + " req/s; served " +
                        std::to_string(crawled.served) + "/" + std::to_string(bareWork.served) +
                        ", arrived " + std::to_string(crawled.arrived) + "/" +
                        std::to_string(bareWork.arrived) + ")",
                    ratio, "<= 1.25", ratio <= 1.25 && least >= static_cast<size_t>(keywords));
    server.stop();
    return 0;
}
