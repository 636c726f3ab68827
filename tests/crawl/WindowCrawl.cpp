/*
 * Runs the window's crawl on the calling thread: setWorkerStarter queues each worker job instead
 * of starting it, then StartCrawl runs against a FakeWindow holding the seeds at the given depth
 * with no delay. The queue is drained in order, including any jobs that earlier jobs add.
 */
#include "WindowCrawl.h"

#include "AppState.h"
#include "Crawl.h"
#include "FakeWindow.h"
#include "Worker.h"

#include <deque>
#include <functional>

namespace lanzhou::test {

Text windowCrawl(const Text& seeds, int depth, std::shared_ptr<const CrawlContext> context) {
    std::deque<std::function<void()>> queued;
    setWorkerStarter([&queued](std::function<void()> work) { queued.push_back(std::move(work)); });
    AppState state;
    state.setDepthSetting(IntToText(depth));
    state.setDelaySetting("0");
    FakeWindow window;
    window.setText(Editor::Seed, seeds);
    // A copy with a sleep that does nothing, so the caller's context is left as it was.
    auto quiet = std::make_shared<CrawlContext>(*context);
    quiet->sleep = [](int) {};
    StartCrawl(state, window, quiet);
    while (!queued.empty()) {
        std::function<void()> work = std::move(queued.front());
        queued.pop_front();
        work();
    }
    setWorkerStarter({});
    return window.text(Editor::Results);
}

} // namespace lanzhou::test
