/*
 * Runs a keyword crawl level by level, with each level on its own worker thread. Level 1 reads the
 * seed lines from the window. It fetches related keywords for each line, stores them for the next
 * level and appends them to the results, then waits the configured delay. After the last line it
 * either completes the crawl or starts the next level. State and window pass between workers as
 * raw pointers, and one shared context carries the source, sleep hook and HTTP settings through
 * every level.
 */
#include "Crawl.h"

#include "Gbk.h"
#include "Worker.h"

#include <chrono>
#include <thread>

namespace lanzhou {

namespace {

// The depth text must parse above this for any level to start; otherwise no worker runs.
constexpr double kSmallestDepth = 0.0000001;

// When the context has a sleep hook, it takes every wait, even zero or negative ones, so tests can
// observe delays without sleeping.
void pause(const CrawlContext* context, int milliseconds) {
    if (context != nullptr && context->sleep) {
        context->sleep(milliseconds);
        return;
    }
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A context without its own source still passes its HTTP settings to the default source.
RelatedKeywords related(const CrawlContext* context, const Text& keyword) {
    if (context == nullptr)
        return RelatedSource()->fetch(keyword, HttpSettings{}).related;
    const Source& source = context->source ? *context->source : *RelatedSource();
    return source.fetch(keyword, context->http).related;
}

// The delay setting is read anew for every wait, so a change applies from the next one.
void waitDelay(const AppState& state, const CrawlContext* context) {
    const int32_t delay = TextToInt(state.delaySetting());
    if (delay > 0)
        pause(context, delay);
}

Text progressText(int level, size_t count, size_t line) {
    return gbk("  现在开始第 ") + IntToText(level) + gbk(" 层抓取工作，本层总行数 ") +
           IntToText(static_cast<int32_t>(count)) + gbk(" 当前已经执行了 ") +
           IntToText(static_cast<int32_t>(line)) + gbk(" 行！");
}

void completeCrawl(WindowOps& window) {
    window.setText(Editor::Status, gbk("  ================= 抓取 工作 完成 ====================="));
    window.showMessage(gbk("哥：当前抓取工作已经完成了\r\n\r\n到月桥坊休息一下再工作吧！"),
                       gbk("当前抓取工作完成"), MessageButtons::Ok);
}

} // namespace

void StartCrawl(AppState& state, WindowOps& window, std::shared_ptr<const CrawlContext> context) {
    const Text seeds = window.readText(Editor::Seed);
    if (seeds.empty()) {
        window.showMessage(gbk("关键词不能小于 1 ！"), gbk("关键词长度不对"), MessageButtons::Ok);
    } else {
        window.setText(Editor::Results, Text());
        if (TextToReal(state.depthSetting()) > kSmallestDepth) {
            AppState* statePtr = &state;
            WindowOps* windowPtr = &window;
            startWorker([statePtr, windowPtr, context = std::move(context)] {
                runLevel(*statePtr, *windowPtr, 1, context);
            });
        }
    }
    // Reached on every branch, so this status shows before the worker started above has fetched
    // anything.
    window.setText(Editor::Status, gbk("  当前状态： 括展关键词 获取完成！"));
}

void runLevel(AppState& state, WindowOps& window, int level,
              std::shared_ptr<const CrawlContext> context) {
    // Each level after the first reads what the level before it stored, not the results editor.
    const Text input = level == 1 ? window.readText(Editor::Seed) : state.accumulator(level - 1);
    const std::vector<std::string_view> lines = SplitLineViews(input);
    for (size_t i = 0; i < lines.size(); ++i) {
        window.setText(Editor::Status, progressText(level, lines.size(), i + 1));
        const Text keyword(lines[i]);
        if (keyword.empty()) {
            window.setText(Editor::Status,
                           gbk("  在第 ") + IntToText(level) + gbk(" 层，发现了一个空格！"));
            // An empty line skips the delay as well.
            continue;
        }
        const RelatedKeywords found = related(context.get(), keyword);
        if (!found.blockFound) {
            window.setText(Editor::Status,
                           gbk("  关键词 ") + keyword + gbk(" 没有提取到相关内容！"));
        } else {
            // Level 15 stores nothing because no later level runs to read it.
            if (level < kLastLevel)
                state.prependToAccumulator(level, found.keywords + "\r\n");
            if (!found.keywords.empty())
                window.appendText(Editor::Results, found.keywords);
        }
        // The delay also follows keywords whose block was missing or whose request failed.
        waitDelay(state, context.get());
    }

    // Depth is read after the level finishes, so a change made during it decides whether to go on;
    // with depth 3, levels 1 to 3 run and level 3 completes.
    const int32_t depth = TextToInt(state.depthSetting());
    if (level >= depth) {
        completeCrawl(window);
        return;
    }
    window.setText(Editor::Status,
                   gbk("  现在开始 进入 ") + RealToText(level + 1.0) + gbk(" 层 抓取"));
    waitDelay(state, context.get());
    // The next level runs on a new worker, so this call returns instead of nesting one level
    // inside another.
    startLevel(state, window, level + 1, std::move(context));
}

void startLevel(AppState& state, WindowOps& window, int level,
                std::shared_ptr<const CrawlContext> context) {
    // Level 1 is started only by StartCrawl.
    if (level < 2 || level > kLastLevel)
        return;
    AppState* statePtr = &state;
    WindowOps* windowPtr = &window;
    startWorker([statePtr, windowPtr, level, context = std::move(context)] {
        runLevel(*statePtr, *windowPtr, level, context);
    });
}

} // namespace lanzhou
