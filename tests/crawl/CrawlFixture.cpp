/*
 * A fake keyword source and a crawl test fixture. FakeSource answers from a keyword-to-answer
 * table, records each request in order, and can run a per-keyword action during a fetch. CrawlTest
 * replaces the worker starter. Work is queued for runWorkers on the test thread until useThreads,
 * after which each piece starts on its own thread, joined at teardown. The crawl context's sleep
 * only records the asked milliseconds. Each class guards its shared lists with one mutex.
 */
#include "CrawlFixture.h"

#include "Worker.h"

namespace lanzhou::test {

void FakeSource::answer(const Text& keyword, RelatedKeywords answer) {
    std::lock_guard lock(m_mutex);
    // A later answer for the same keyword replaces the earlier one.
    m_answers[keyword] = std::move(answer);
}

void FakeSource::onRequest(const Text& keyword, std::function<void()> action) {
    std::lock_guard lock(m_mutex);
    m_actions[keyword] = std::move(action);
}

FetchResult FakeSource::fetch(const Text& keyword, const HttpSettings&) const {
    FetchResult result;
    result.related = answerFor(keyword);
    return result;
}

// The request is logged, and the action and answer copied, under the lock. The action then runs
// after the lock is released, so an action that calls back into this object is not run while the
// lock is held. A keyword with no stored answer gets a default RelatedKeywords.
RelatedKeywords FakeSource::answerFor(const Text& keyword) const {
    std::function<void()> action;
    RelatedKeywords result;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(keyword);
        if (const auto it = m_actions.find(keyword); it != m_actions.end())
            action = it->second;
        if (const auto it = m_answers.find(keyword); it != m_answers.end())
            result = it->second;
    }
    if (action)
        action();
    return result;
}

std::vector<Text> FakeSource::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void CrawlTest::SetUp() {
    // Before useThreads, work waits in m_queued for runWorkers. After it, each piece becomes a
    // thread in m_started, constructed straight from the function.
    setWorkerStarter([this](std::function<void()> work) {
        std::lock_guard lock(m_mutex);
        if (m_threads)
            m_started.emplace_back(std::move(work));
        else
            m_queued.push_back(std::move(work));
    });
    m_context = std::make_shared<CrawlContext>();
    m_context->source = m_sourceOwner;
    m_context->sleep = [this](int milliseconds) {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(milliseconds);
    };
}

// Workers are joined before the starter is cleared, so no started thread outlives the fixture.
void CrawlTest::TearDown() {
    joinWorkers();
    setWorkerStarter({});
}

// One piece is taken under the lock and run without it, so work that queues more work is run by
// this same call. The loop returns once the queue is empty.
void CrawlTest::runWorkers() {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            if (m_queued.empty())
                return;
            work = std::move(m_queued.front());
            m_queued.pop_front();
        }
        work();
    }
}

void CrawlTest::useThreads() {
    std::lock_guard lock(m_mutex);
    m_threads = true;
}

void CrawlTest::joinWorkers() {
    // The size is checked again under the lock each round, since a joined worker may have started
    // more threads while the test waited.
    for (size_t joined = 0;; ++joined) {
        std::thread next;
        {
            std::lock_guard lock(m_mutex);
            if (joined >= m_started.size())
                return;
            next = std::move(m_started[joined]);
        }
        if (next.joinable())
            next.join();
    }
}

// The texts of the window's "set" calls on "status", in call order.
std::vector<Text> CrawlTest::statuses() const {
    std::vector<Text> texts;
    for (const auto& call : m_window.callsOf("set"))
        if (call.target == "status")
            texts.push_back(call.text);
    return texts;
}

std::vector<int> CrawlTest::sleeps() const {
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

} // namespace lanzhou::test
