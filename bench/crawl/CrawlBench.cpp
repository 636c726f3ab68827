// Extraction against one memchr pass over the same bytes, and a crawl level against a bare
// libcurl loop doing the same requests to the same stand-in server.
#include "BenchRow.h"
#include "Crawl.h"
#include "Extract.h"
#include "Fetch.h"
#include "Gbk.h"
#include "StandinServer.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace lanzhou;

// Stands for the window: hands out the seeds and ignores everything else.
class NullWindow : public WindowOps {
public:
    explicit NullWindow(Text seeds) : m_seeds(std::move(seeds)) {}
    Text readText(Editor editor) override { return editor == Editor::Seed ? m_seeds : Text(); }
    void setText(Editor, const Text&) override {}
    void appendText(Editor, const Text&) override {}
    void showMessage(const Text&, const Text&, MessageButtons) override {}
    void setCategoryCaption(int, const Text&) override {}
    void setComboText(Combo, const Text&) override {}

private:
    Text m_seeds;
};

volatile size_t g_sink = 0;

void extractionRow(const std::string& figure, const std::string& page, double goal) {
    const int repeats = 20;
    const double extract = bench::bestSeconds(
        repeats, [&] { g_sink = g_sink + ExtractRelatedKeywords(page).keywords.size(); });
    const double scan = bench::bestSeconds(repeats, [&] {
        g_sink = g_sink + (std::memchr(page.data(), '\x01', page.size()) != nullptr);
    });
    const double ratio = extract / scan;
    char goalText[32];
    std::snprintf(goalText, sizeof goalText, "<= %.0fx", goal);
    bench::printRow(figure + " (" + std::to_string(static_cast<long>(extract * 1e6)) + " us)",
                    ratio, goalText, ratio <= goal);
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

double bareLoop(const std::vector<std::string>& targets, const std::string& connectTo) {
    curl_slist* connect = curl_slist_append(nullptr, connectTo.c_str());
    return bench::bestSeconds(3, [&] {
        for (const std::string& target : targets) {
            CURL* handle = curl_easy_init();
            const std::string url = "http://www.soso.com" + target;
            curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
            curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
            curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connect);
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
            curl_easy_perform(handle);
            curl_easy_cleanup(handle);
        }
    });
}

} // namespace

int main() {
    const std::string realistic = standin::PageFor(gbk("手机"), 100 * 1024);
    extractionRow("extraction, 100 KB realistic page, time / one memchr pass", realistic, 20);

    std::string starts;
    while (starts.size() < (1u << 20))
        starts += gbk("相关搜索：");
    extractionRow("extraction, 1 MB of block starts without end, time / memchr pass", starts, 50);
    const std::string dashes = gbk("相关搜索：") + std::string(1u << 20, '-') + "</table></div>";
    extractionRow("extraction, 1 MB of dashes without quote, time / memchr pass", dashes, 50);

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
    NullWindow window(seeds);
    const double crawl = bench::bestSeconds(3, [&] { runLevel(state, window, 1, context); });
    const double bare = bareLoop(targets, "www.soso.com:80:" + address);
    const double ratio = crawl / bare;
    bench::printRow("crawl level of 1,000 keywords at delay 0, crawl time / bare libcurl loop (" +
                        std::to_string(static_cast<long>(keywords / crawl)) + " vs " +
                        std::to_string(static_cast<long>(keywords / bare)) + " req/s)",
                    ratio, "<= 1.25", ratio <= 1.25);
    server.stop();
    return 0;
}
