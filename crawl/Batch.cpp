#include "Batch.h"

#include "Crawl.h"
#include "LineWalker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace lanzhou {

namespace {

constexpr int64_t kFirstBackoffMs = 1000;
constexpr int64_t kLongestWaitMs = 60'000;
// A Retry-After beyond an hour is taken as an hour, so a broken header cannot stall a run.
constexpr int64_t kLongestRetryAfterMs = 3'600'000;
// Answers that may wait for an earlier, slower one before they are handed on; bounds memory.
constexpr size_t kMostAhead = 4096;

class SteadyClock : public BatchClock {
public:
    int64_t nowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleepMs(int64_t milliseconds) override {
        if (milliseconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

// Spaces request starts at least the delay apart; a 403 or 429 widens the gap, doubling up to a
// minute, until an answer comes back without one.
class Pacer {
public:
    Pacer(BatchClock& clock, int64_t delayMs) : m_clock(clock), m_delayMs(delayMs) {}

    void awaitTurn() {
        int64_t wait = 0;
        {
            std::lock_guard lock(m_mutex);
            const int64_t now = m_clock.nowMs();
            const int64_t start = std::max(now, m_nextStart);
            m_lastStart = start;
            m_nextStart = start + std::max(m_delayMs, m_widenedMs);
            wait = start - now;
        }
        m_clock.sleepMs(wait);
    }

    void heard(long status) {
        std::lock_guard lock(m_mutex);
        if (status == 403 || status == 429) {
            const int64_t gap = std::max(m_delayMs, m_widenedMs);
            m_widenedMs = std::min(kLongestWaitMs, std::max(kFirstBackoffMs, gap * 2));
            m_nextStart = std::max(m_nextStart, m_lastStart + m_widenedMs);
        } else if (m_widenedMs > 0 && status != 0 && !isRetriedStatus(status)) {
            m_widenedMs = 0;
            m_nextStart = std::min(m_nextStart, m_lastStart + m_delayMs);
        }
    }

private:
    BatchClock& m_clock;
    const int64_t m_delayMs;
    std::mutex m_mutex;
    int64_t m_lastStart = 0;
    int64_t m_nextStart = 0;
    int64_t m_widenedMs = 0;
};

// One line of a level's input and the first-level keyword it descends from.
struct LevelLine {
    std::string_view keyword;
    uint32_t seed;
};

// How one keyword ended.
struct Outcome {
    bool failed = false;
    bool recalled = false;
    RelatedKeywords found;
    FetchResult last;
};

class BatchCrawl {
public:
    BatchCrawl(const Source& source, const HttpSettings& http, const BatchSettings& settings,
               BatchClock& clock, BatchObserver& observer, BatchMemory* memory)
        : m_source(source), m_http(http), m_settings(settings), m_clock(clock),
          m_observer(observer), m_memory(memory), m_pacer(clock, std::max(0, settings.delayMs)) {}

    BatchSummary run(const Text& seeds);

private:
    void runLevel(int level, const std::vector<LevelLine>& lines, bool keepBatches);
    void work(int level, const std::vector<LevelLine>& lines, const std::vector<size_t>& asked);
    Outcome ask(int level, size_t index, const Text& keyword);
    Outcome fetchWithRetries(const Text& keyword);
    void handOn(int level, const LevelLine& line, Outcome& outcome, bool keepBatch);
    std::vector<LevelLine> nextLevelLines();

    const Source& m_source;
    const HttpSettings& m_http;
    const BatchSettings m_settings;
    BatchClock& m_clock;
    BatchObserver& m_observer;
    BatchMemory* m_memory;
    Pacer m_pacer;

    std::vector<Text> m_seeds;
    // The batches of the level that runs, kept for the next level: its keywords and its seed.
    std::vector<std::pair<Text, uint32_t>> m_batches;
    // The next level's input text; its lines point into it.
    Text m_levelText;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_nextTaken = 0;
    size_t m_handedOn = 0;
    // Outcomes waiting to be handed on, keyword k in slot k % size: workers never run more than
    // kMostAhead keywords ahead, so a level of any length needs no more slots.
    std::vector<std::optional<Outcome>> m_outcomes;

    std::atomic<size_t> m_requests{0};
    BatchSummary m_summary;
    BatchProgress m_progress;
};

BatchSummary BatchCrawl::run(const Text& seeds) {
    std::vector<LevelLine> lines;
    for (const std::string_view line : SplitLineViews(seeds)) {
        lines.push_back({line, static_cast<uint32_t>(m_seeds.size())});
        m_seeds.emplace_back(line);
    }
    const int depth = std::clamp(m_settings.depth, 1, kLastLevel);
    m_progress.depth = depth;
    for (int level = 1; level <= depth; ++level) {
        const bool keepBatches = level < depth;
        runLevel(level, lines, keepBatches);
        if (keepBatches)
            lines = nextLevelLines();
    }
    m_summary.requests = m_requests.load();
    return m_summary;
}

void BatchCrawl::runLevel(int level, const std::vector<LevelLine>& lines, bool keepBatches) {
    std::vector<size_t> asked;
    for (size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].keyword.empty())
            asked.push_back(i);
    m_progress.level = level;
    m_progress.done = 0;
    m_progress.total = asked.size();
    m_batches.clear();
    {
        std::lock_guard lock(m_mutex);
        m_nextTaken = 0;
        m_handedOn = 0;
        m_outcomes.assign(std::min(asked.size(), kMostAhead), std::nullopt);
    }
    const size_t workers =
        std::min(asked.size(), static_cast<size_t>(std::max(1, m_settings.jobs)));
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w)
        threads.emplace_back([&] { work(level, lines, asked); });

    for (size_t k = 0; k < asked.size(); ++k) {
        Outcome outcome;
        {
            std::unique_lock lock(m_mutex);
            std::optional<Outcome>& slot = m_outcomes[k % m_outcomes.size()];
            m_changed.wait(lock, [&] { return slot.has_value(); });
            outcome = std::move(*slot);
            slot.reset();
            m_handedOn = k + 1;
        }
        m_changed.notify_all();
        handOn(level, lines[asked[k]], outcome, keepBatches);
    }
    for (std::thread& thread : threads)
        thread.join();
}

void BatchCrawl::work(int level, const std::vector<LevelLine>& lines,
                      const std::vector<size_t>& asked) {
    for (;;) {
        size_t k = 0;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] {
                return m_nextTaken >= asked.size() || m_nextTaken < m_handedOn + kMostAhead;
            });
            if (m_nextTaken >= asked.size())
                return;
            k = m_nextTaken++;
        }
        const size_t index = asked[k];
        Outcome outcome = ask(level, index, Text(lines[index].keyword));
        {
            std::lock_guard lock(m_mutex);
            m_outcomes[k % m_outcomes.size()] = std::move(outcome);
        }
        m_changed.notify_all();
    }
}

Outcome BatchCrawl::ask(int level, size_t index, const Text& keyword) {
    if (m_memory != nullptr) {
        if (std::optional<RelatedKeywords> kept = m_memory->recall(level, index, keyword))
            return Outcome{false, true, std::move(*kept), {}};
    }
    Outcome outcome = fetchWithRetries(keyword);
    if (!outcome.failed && m_memory != nullptr)
        m_memory->remember(level, index, keyword, outcome.found);
    return outcome;
}

Outcome BatchCrawl::fetchWithRetries(const Text& keyword) {
    int64_t backoff = kFirstBackoffMs;
    for (int attempt = 0;; ++attempt) {
        m_pacer.awaitTurn();
        FetchResult result = m_source.fetch(keyword, m_http);
        ++m_requests;
        m_pacer.heard(result.status);
        const bool answered = result.failure == FetchResult::Failure::None;
        const bool retried = result.failure == FetchResult::Failure::Connection ||
                             ((answered || result.failure == FetchResult::Failure::Status) &&
                              isRetriedStatus(result.status));
        if (answered && !retried)
            return Outcome{false, false, std::move(result.related), {}};
        if (!retried || attempt >= m_settings.retries) {
            result.related = {};
            return Outcome{true, false, {}, std::move(result)};
        }
        int64_t wait = backoff;
        if (result.retryAfterSeconds)
            wait = std::max(wait, std::min(kLongestRetryAfterMs, *result.retryAfterSeconds * 1000));
        m_observer.waiting(wait, result);
        m_clock.sleepMs(wait);
        backoff = std::min(kLongestWaitMs, backoff * 2);
    }
}

void BatchCrawl::handOn(int level, const LevelLine& line, Outcome& outcome, bool keepBatch) {
    const Text keyword(line.keyword);
    ++m_summary.requested;
    if (outcome.recalled)
        ++m_summary.recalled;
    if (outcome.failed) {
        ++m_summary.failed;
        ++m_progress.failed;
        m_observer.failed(level, keyword, outcome.last);
    } else {
        const RelatedKeywords& found = outcome.found;
        if (found.keywords.empty())
            ++m_summary.empty;
        else
            ++m_summary.withKeywords;
        m_progress.found += countLines(found.keywords);
        m_observer.answered(level, keyword, m_seeds[line.seed], found);
        // Only a page with the block adds a batch, as in the window's accumulators.
        if (keepBatch && found.blockFound)
            m_batches.emplace_back(std::move(outcome.found.keywords), line.seed);
    }
    ++m_progress.done;
    m_progress.requests = m_requests.load();
    m_observer.progress(m_progress);
}

// The window's accumulator: the level's batches newest first, each followed by one more CR LF;
// split as a whole, so the lines are exactly those the window's next level reads.
std::vector<LevelLine> BatchCrawl::nextLevelLines() {
    size_t size = 0;
    for (const auto& batch : m_batches)
        size += batch.first.size() + 2;
    Text text;
    text.reserve(size);
    std::vector<std::pair<size_t, uint32_t>> starts;
    starts.reserve(m_batches.size());
    for (auto it = m_batches.rbegin(); it != m_batches.rend(); ++it) {
        starts.emplace_back(text.size(), it->second);
        text += it->first;
        text += "\r\n";
    }
    m_batches.clear();
    m_batches.shrink_to_fit();
    m_levelText = std::move(text);

    std::vector<LevelLine> lines;
    size_t batch = 0;
    LineWalker walker(m_levelText);
    for (std::string_view line; walker.next(line);) {
        const size_t offset = static_cast<size_t>(line.data() - m_levelText.data());
        while (batch + 1 < starts.size() && starts[batch + 1].first <= offset)
            ++batch;
        lines.push_back({line, starts[batch].second});
    }
    return lines;
}

} // namespace

BatchClock& realBatchClock() {
    static SteadyClock clock;
    return clock;
}

bool isRetriedStatus(long status) {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
           status == 504 || (status >= 520 && status <= 524);
}

BatchSummary RunBatchCrawl(const Text& seeds, const Source& source, const HttpSettings& http,
                           const BatchSettings& settings, BatchClock& clock,
                           BatchObserver& observer, BatchMemory* memory) {
    BatchCrawl crawl(source, http, settings, clock, observer, memory);
    return crawl.run(seeds);
}

} // namespace lanzhou
