// The command line's level crawl: the window's keywords in the window's order whatever the
// number of jobs, retries with back-off on a fake clock, the politeness gap, kept answers.
#include "Batch.h"

#include "Modifiers.h"
#include "WindowCrawl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace lanzhou {
namespace {

uint32_t hashOf(const Text& text) {
    uint32_t hash = 2166136261u;
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// A keyword graph with every shape an answer can take: no block, an empty block, empty keyword
// lines, repeats inside an answer and across answers.
RelatedKeywords graphAnswer(const Text& keyword) {
    const uint32_t hash = hashOf(keyword);
    if (hash % 7 == 0)
        return {false, ""};
    if (hash % 7 == 1 || keyword.size() > 5)
        return {true, ""};
    Text keywords;
    for (uint32_t i = 0; i < 1 + hash % 3; ++i)
        keywords += keyword + static_cast<char>('a' + (hash >> (4 * i)) % 3) + "\r\n";
    if (hash % 5 == 0)
        keywords += "\r\nz\r\n";
    if (hash % 4 == 0)
        keywords += keywords;
    return {true, keywords};
}

// Answers from a script per keyword (one result per attempt, the last one repeating) or from
// the graph; records each request with the fake time it started at.
class ScriptedSource : public Source {
public:
    const std::string& given() const override { return m_given; }
    FetchResult fetch(const Text& keyword, const HttpSettings&) const override {
        std::function<void()> action;
        FetchResult result;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(keyword);
            if (m_clock != nullptr)
                m_starts.push_back(m_clock->nowMs());
            action = m_action;
            auto it = m_scripts.find(keyword);
            if (it == m_scripts.end()) {
                result.related = graphAnswer(keyword);
            } else {
                result = it->second.front();
                if (it->second.size() > 1)
                    it->second.pop_front();
            }
        }
        if (action)
            action();
        return result;
    }
    void script(const Text& keyword, std::deque<FetchResult> results) {
        m_scripts[keyword] = std::move(results);
    }
    void onEveryRequest(std::function<void()> action) { m_action = std::move(action); }
    void timeWith(BatchClock& clock) { m_clock = &clock; }
    std::vector<Text> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::vector<int64_t> starts() const {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }

private:
    std::string m_given = "related";
    mutable std::mutex m_mutex;
    mutable std::map<Text, std::deque<FetchResult>> m_scripts;
    mutable std::vector<Text> m_requests;
    mutable std::vector<int64_t> m_starts;
    std::function<void()> m_action;
    BatchClock* m_clock = nullptr;
};

// Time that passes only by sleeping, and the sleeps asked for.
class FakeClock : public BatchClock {
public:
    int64_t nowMs() override {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void sleepMs(int64_t milliseconds) override {
        std::lock_guard lock(m_mutex);
        if (milliseconds > 0) {
            m_sleeps.push_back(milliseconds);
            m_now += milliseconds;
        }
    }
    std::vector<int64_t> sleeps() const {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    mutable std::mutex m_mutex;
    int64_t m_now = 0;
    std::vector<int64_t> m_sleeps;
};

struct Record {
    int level;
    Text keyword;
    Text seed;
    RelatedKeywords found;
    bool operator==(const Record&) const = default;
};

class RecordingObserver : public BatchObserver {
public:
    void answered(const BatchAnswer& a) override {
        txt += a.found.keywords;
        records.push_back({a.level, a.keyword, a.seed, a.found});
        modifiers.emplace_back(a.modifier);
    }
    void failed(int level, const Text& keyword, const FetchResult& last) override {
        failures.push_back({level, keyword, {}, {}});
        lastStatuses.push_back(last.status);
    }
    void progress(const BatchProgress& progress) override { progresses.push_back(progress); }
    void waiting(int64_t milliseconds, const FetchResult& last) override {
        std::lock_guard lock(m_waitMutex);
        waits.push_back(milliseconds);
        waitStatuses.push_back(last.status);
    }

    Text txt;
    std::mutex m_waitMutex;
    std::vector<int64_t> waits;
    std::vector<long> waitStatuses;
    std::vector<Record> records;
    std::vector<std::string> modifiers;
    std::vector<Record> failures;
    std::vector<long> lastStatuses;
    std::vector<BatchProgress> progresses;
};

FetchResult status(long code, FetchResult::Failure failure = FetchResult::Failure::None,
                   std::optional<long> retryAfter = std::nullopt) {
    FetchResult result;
    result.status = code;
    result.failure = failure;
    result.retryAfterSeconds = retryAfter;
    return result;
}

FetchResult answer(const Text& keywords) {
    FetchResult result;
    result.status = 200;
    result.related = {true, keywords};
    return result;
}

BatchSettings settings(int depth, int jobs, int delayMs = 0, int retries = 3,
                       bool everyLine = false) {
    BatchSettings s;
    s.depth = depth;
    s.jobs = jobs;
    s.delayMs = delayMs;
    s.retries = retries;
    s.everyLine = everyLine;
    return s;
}

std::set<Text> distinct(const std::vector<Text>& texts) {
    return {texts.begin(), texts.end()};
}

TEST(BatchTest, GivesTheWindowsKeywordsInItsOrderWhateverTheJobs) {
    const Text seeds = "a\r\n\r\nb\r\nd\r\na\r\ne\r\nc\r\n";
    auto source = std::make_shared<ScriptedSource>();
    auto context = std::make_shared<CrawlContext>();
    context->source = source;
    for (int depth : {1, 2, 4}) {
        const size_t before = source->requests().size();
        const Text window = test::windowCrawl(seeds, depth, context);
        ASSERT_FALSE(window.empty());
        const std::vector<Text> all = source->requests();
        const std::vector<Text> windowAsked(all.begin() + static_cast<long>(before), all.end());
        for (const bool everyLine : {false, true}) {
            for (int jobs : {1, 3, 8}) {
                const std::string name = "depth " + std::to_string(depth) + ", jobs " +
                                         std::to_string(jobs) + (everyLine ? ", every line" : "");
                // Answers come back out of order when jobs overlap.
                source->onEveryRequest([] {
                    thread_local unsigned spin = 0;
                    std::this_thread::sleep_for(std::chrono::microseconds(++spin * 37 % 300));
                });
                const size_t start = source->requests().size();
                RecordingObserver observer;
                const BatchSummary summary =
                    RunBatchCrawl(seeds, *source, {}, settings(depth, jobs, 0, 3, everyLine),
                                  realBatchClock(), observer, nullptr);
                source->onEveryRequest({});
                const std::vector<Text> now = source->requests();
                const std::vector<Text> asked(now.begin() + static_cast<long>(start), now.end());
                EXPECT_EQ(observer.txt, window) << name;
                EXPECT_EQ(summary.requested, observer.records.size()) << name;
                EXPECT_EQ(summary.requested, windowAsked.size()) << name;
                EXPECT_EQ(summary.failed, 0u);
                EXPECT_EQ(summary.withKeywords + summary.empty, summary.requested);
                EXPECT_EQ(summary.requests, asked.size()) << name;
                if (everyLine) {
                    // Every line asked, in the window's order when one request runs at a time.
                    EXPECT_EQ(summary.reused, 0u) << name;
                    if (jobs == 1) {
                        EXPECT_EQ(asked, windowAsked) << name;
                    }
                    EXPECT_EQ(asked.size(), windowAsked.size()) << name;
                } else {
                    // Each distinct keyword once; every other line took an earlier answer.
                    EXPECT_EQ(asked.size(), distinct(windowAsked).size()) << name;
                    EXPECT_EQ(distinct(asked), distinct(windowAsked)) << name;
                    EXPECT_EQ(summary.reused, windowAsked.size() - asked.size()) << name;
                }
            }
        }
        if (depth == 4) {
            EXPECT_GT(windowAsked.size(), distinct(windowAsked).size() + 5) << "repeats to reuse";
        }
    }
}

TEST(BatchTest, TellsEachAnswersParentSeedAndLevel) {
    ScriptedSource source;
    source.script("s", {answer("x\r\ny\r\n")});
    source.script("t", {answer("x\r\n")});
    source.script("x", {answer("")});
    source.script("y", {status(200)}); // no block: no batch for the next level
    RecordingObserver observer;
    RunBatchCrawl("s\r\nt\r\n", source, {}, settings(3, 2), realBatchClock(), observer, nullptr);
    // Level 2 reads the batches newest first: t's, then s's.
    const std::vector<Record> expected = {
        {1, "s", "s", {true, "x\r\ny\r\n"}}, {1, "t", "t", {true, "x\r\n"}},
        {2, "x", "t", {true, ""}},           {2, "x", "s", {true, ""}},
        {2, "y", "s", {false, ""}},
    };
    EXPECT_EQ(observer.records, expected);
    // Level 3 had only empty lines (the empty batches) and asked nothing; x was asked once.
    EXPECT_EQ(source.requests(), (std::vector<Text>{"s", "t", "x", "y"}));
}

TEST(BatchTest, AKeywordInFlightOrFailedIsNotAskedAgain) {
    ScriptedSource source;
    FakeClock clock;
    std::atomic<int> calls{0};
    // The first answer comes late, while the other jobs take the repeats of its keyword.
    source.onEveryRequest([&calls] {
        if (calls++ == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    source.script("k", {answer("k1\r\n")});
    source.script("bad", {status(503)});
    RecordingObserver observer;
    const BatchSummary summary = RunBatchCrawl("k\r\nk\r\nbad\r\nk\r\nbad\r\n", source, {},
                                               settings(1, 4, 0, 1), clock, observer, nullptr);
    // k once; bad once with its one retry, its failure shared by its second line.
    EXPECT_EQ(source.requests(), (std::vector<Text>{"k", "bad", "bad"}));
    EXPECT_EQ(observer.txt, "k1\r\nk1\r\nk1\r\n");
    ASSERT_EQ(observer.failures.size(), 2u);
    EXPECT_EQ(observer.lastStatuses, (std::vector<long>{503, 503}));
    EXPECT_EQ(summary.requests, 3u);
    EXPECT_EQ(summary.reused, 3u);
    EXPECT_EQ(summary.failed, 2u);
}

TEST(BatchTest, ABudgetStopsTheRequestsAndKeepsWhatWasFound) {
    using F = FetchResult::Failure;
    const struct {
        const char* name;
        size_t budget;
        std::vector<Text> requests;
        std::vector<Record> records;
        size_t unasked;
        bool ended;
    } cases[] = {
        // Level 2 reads t's batch first: x from t, then x and y from s.
        {"ample",
         10,
         {"s", "t", "x", "y"},
         {{1, "s", "s", {true, "x\r\ny\r\n"}},
          {1, "t", "t", {true, "x\r\n"}},
          {2, "x", "t", {true, ""}},
          {2, "x", "s", {true, ""}},
          {2, "y", "s", {true, ""}}},
         0,
         false},
        // y is not asked, but the second x still takes the answer the budget paid for.
        {"three",
         3,
         {"s", "t", "x"},
         {{1, "s", "s", {true, "x\r\ny\r\n"}},
          {1, "t", "t", {true, "x\r\n"}},
          {2, "x", "t", {true, ""}},
          {2, "x", "s", {true, ""}}},
         1,
         true},
        // t's first attempt fails with a 503; its retry would pass the budget.
        {"retry", 2, {"s", "t"}, {{1, "s", "s", {true, "x\r\ny\r\n"}}}, 3, true},
    };
    for (const auto& c : cases) {
        ScriptedSource source;
        FakeClock clock;
        source.script("s", {answer("x\r\ny\r\n")});
        source.script("t", {status(503, F::None), answer("x\r\n")});
        if (c.budget != 2)
            source.script("t", {answer("x\r\n")});
        source.script("x", {answer("")});
        source.script("y", {answer("")});
        RecordingObserver observer;
        BatchSettings s = settings(2, 1);
        s.budget = c.budget;
        const BatchSummary summary =
            RunBatchCrawl("s\r\nt\r\n", source, {}, s, clock, observer, nullptr);
        EXPECT_EQ(source.requests(), c.requests) << c.name;
        EXPECT_EQ(observer.records, c.records) << c.name;
        EXPECT_TRUE(observer.failures.empty()) << c.name << ": unasked is not failed";
        EXPECT_EQ(summary.unasked, c.unasked) << c.name;
        EXPECT_EQ(summary.budgetEnded, c.ended) << c.name;
        EXPECT_EQ(summary.requests, c.requests.size()) << c.name;
    }
}

TEST(BatchTest, RetriesWithDoublingBackoffAndRetryAfter) {
    using F = FetchResult::Failure;
    const struct {
        const char* name;
        std::deque<FetchResult> script;
        int retries;
        std::vector<int64_t> sleeps;
        bool failed;
    } cases[] = {
        {"503 twice", {status(503), status(503), answer("k\r\n")}, 3, {1000, 2000}, false},
        {"connection", {status(0, F::Connection), answer("k\r\n")}, 3, {1000}, false},
        {"suggest 502", {status(502, F::Status), answer("k\r\n")}, 3, {1000}, false},
        {"all retries fail", {status(500)}, 3, {1000, 2000, 4000}, true},
        {"no retries", {status(504)}, 0, {}, true},
        {"capped at a minute",
         {status(408)},
         8,
         {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000},
         true},
        {"Retry-After longer", {status(429, F::None, 7), answer("k\r\n")}, 3, {7000}, false},
        {"Retry-After shorter",
         {status(503, F::None, 0), status(503, F::None, 1), answer("")},
         3,
         {1000, 2000},
         false},
        {"CDN 520", {status(520), answer("k\r\n")}, 3, {1000}, false},
        {"blocked page", {status(200, F::Blocked), answer("k\r\n")}, 3, {1000}, false},
        {"blocked to the end", {status(200, F::Blocked)}, 2, {1000, 2000}, true},
        {"CDN 524", {status(524, F::Status), answer("k\r\n")}, 3, {1000}, false},
        {"related 404 is a page", {status(404)}, 3, {}, false},
        {"525 is not a CDN time-out", {status(525, F::Status)}, 3, {}, true},
        {"suggest 404 fails at once", {status(404, F::Status)}, 3, {}, true},
        {"bad answer fails at once", {status(200, F::BadAnswer)}, 3, {}, true},
        {"bad keyword fails at once", {status(0, F::BadKeyword)}, 3, {}, true},
    };
    for (const auto& c : cases) {
        ScriptedSource source;
        FakeClock clock;
        source.script("k", c.script);
        RecordingObserver observer;
        const BatchSummary summary = RunBatchCrawl(
            "k\r\n", source, {}, settings(1, 1, 0, c.retries), clock, observer, nullptr);
        // 403 and 429 also widen the start gap; only back-off waits are asked for here.
        std::vector<int64_t> sleeps = clock.sleeps();
        EXPECT_EQ(sleeps, c.sleeps) << c.name;
        // Each back-off is told before it starts, with the answer that caused it.
        EXPECT_EQ(observer.waits, c.sleeps) << c.name;
        for (const long waitStatus : observer.waitStatuses)
            EXPECT_EQ(waitStatus, c.script.front().status) << c.name;
        EXPECT_EQ(summary.failed, c.failed ? 1u : 0u) << c.name;
        EXPECT_EQ(observer.failures.size(), c.failed ? 1u : 0u) << c.name;
        EXPECT_EQ(observer.records.size(), c.failed ? 0u : 1u) << c.name;
    }
}

TEST(BatchTest, FailedKeywordsAreCountedApartAndAddNoBatch) {
    ScriptedSource source;
    FakeClock clock;
    source.script("a", {answer("a1\r\n")});
    source.script("b", {status(503)});
    source.script("c", {answer("")});
    source.script("a1", {answer("")});
    RecordingObserver observer;
    const BatchSummary summary = RunBatchCrawl("a\r\nb\r\nc\r\n", source, {}, settings(2, 2, 0, 1),
                                               clock, observer, nullptr);
    EXPECT_EQ(summary.requested, 4u); // a, b, c, then a1; the batches' empty lines ask nothing
    EXPECT_EQ(summary.withKeywords, 1u);
    EXPECT_EQ(summary.empty, 2u);
    EXPECT_EQ(summary.failed, 1u);
    ASSERT_EQ(observer.failures.size(), 1u);
    EXPECT_EQ(observer.failures[0].keyword, "b");
    EXPECT_EQ(observer.lastStatuses, std::vector<long>{503});
    EXPECT_EQ(observer.txt, "a1\r\n");
}

TEST(BatchTest, SpacesStartsByTheDelayAndWidensTheGapAfter403Or429) {
    ScriptedSource source;
    FakeClock clock;
    source.timeWith(clock);
    source.script("a", {status(403)});
    source.script("b", {status(403)});
    source.script("c", {answer("")});
    source.script("d", {answer("")});
    RecordingObserver observer;
    RunBatchCrawl("a\r\nb\r\nc\r\nd\r\n", source, {}, settings(1, 1, 0), clock, observer, nullptr);
    EXPECT_EQ(source.starts(), (std::vector<int64_t>{0, 1000, 3000, 3000}));

    ScriptedSource paced;
    FakeClock pacedClock;
    paced.timeWith(pacedClock);
    paced.script("a", {status(429), answer("")});
    paced.script("b", {answer("")});
    RunBatchCrawl("a\r\nb\r\n", paced, {}, settings(1, 1, 300), pacedClock, observer, nullptr);
    // a at 0; the 429 widens the gap to 1000 and backs off 1000; b keeps the delay after a's
    // successful retry.
    EXPECT_EQ(paced.starts(), (std::vector<int64_t>{0, 1000, 1300}));

    // A blocked answer (a page with status 200) widens the gap as a 403 does.
    ScriptedSource blocked;
    FakeClock blockedClock;
    blocked.timeWith(blockedClock);
    blocked.script("a", {status(200, FetchResult::Failure::Blocked)});
    blocked.script("b", {status(200, FetchResult::Failure::Blocked)});
    blocked.script("c", {answer("")});
    blocked.script("d", {answer("")});
    RunBatchCrawl("a\r\nb\r\nc\r\nd\r\n", blocked, {}, settings(1, 1, 0, 0), blockedClock, observer,
                  nullptr);
    EXPECT_EQ(blocked.starts(), (std::vector<int64_t>{0, 1000, 3000, 3000}));
}

TEST(BatchTest, KeepsAtMostJobsRequestsInFlight) {
    ScriptedSource source;
    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0;
    int most = 0;
    source.onEveryRequest([&] {
        std::unique_lock lock(mutex);
        most = std::max(most, ++inFlight);
        changed.notify_all();
        // Hold each request until four are in flight (or a while has passed), so a crawl that
        // never overlaps requests shows up as a maximum of one.
        changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return inFlight >= 4; });
        --inFlight;
    });
    Text seeds;
    for (int i = 0; i < 40; ++i)
        seeds += "k" + std::to_string(i) + "\r\n";
    RecordingObserver observer;
    RunBatchCrawl(seeds, source, {}, settings(1, 4), realBatchClock(), observer, nullptr);
    EXPECT_EQ(most, 4);
    EXPECT_EQ(observer.records.size(), 40u);
}

TEST(BatchTest, ASlowAnswerHoldsBackALongLevelInOrder) {
    // More keywords than may wait for a slow one, so workers stop and go on as it arrives.
    ScriptedSource source;
    std::atomic<int> calls{0};
    source.onEveryRequest([&calls] {
        if (calls++ == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    Text seeds;
    Text expected;
    for (int i = 0; i < 10'000; ++i) {
        const Text keyword = "k" + std::to_string(i);
        seeds += keyword + "\r\n";
        source.script(keyword, {answer(keyword + "x\r\n")});
        expected += keyword + "x\r\n";
    }
    RecordingObserver observer;
    RunBatchCrawl(seeds, source, {}, settings(1, 8), realBatchClock(), observer, nullptr);
    EXPECT_EQ(observer.txt, expected);
}

// Kept answers in memory, as a state file would hold them.
class MapMemory : public BatchMemory {
public:
    std::optional<RelatedKeywords> recall(int level, uint64_t index, const Text& keyword) override {
        std::lock_guard lock(m_mutex);
        const auto it = kept.find({level, index});
        if (it == kept.end() || it->second.first != keyword)
            return std::nullopt;
        return it->second.second;
    }
    void remember(int level, uint64_t index, const Text& keyword,
                  const RelatedKeywords& found) override {
        std::lock_guard lock(m_mutex);
        kept[{level, index}] = {keyword, found};
    }
    std::map<std::pair<int, uint64_t>, std::pair<Text, RelatedKeywords>> kept;

private:
    std::mutex m_mutex;
};

TEST(BatchTest, KeptAnswersAreNotAskedAgainAndGiveTheSameOutput) {
    const Text seeds = "a\r\nb\r\n\r\nc\r\n";
    ScriptedSource source;
    MapMemory memory;
    RecordingObserver first;
    const BatchSummary firstSummary =
        RunBatchCrawl(seeds, source, {}, settings(3, 4), realBatchClock(), first, &memory);
    const size_t asked = source.requests().size();
    EXPECT_EQ(firstSummary.requests, asked);
    EXPECT_EQ(firstSummary.recalled, 0u);
    EXPECT_EQ(memory.kept.size(), asked);
    // Level 1's line 2 is the empty one: indexes count every line.
    EXPECT_EQ(memory.kept.count({1, 2}), 0u);
    EXPECT_EQ(memory.kept.at({1, 3}).first, "c");

    // Forget a few, as if the run had been stopped; one kept answer now stands for another word.
    memory.kept.erase(memory.kept.begin());
    memory.kept.erase(std::prev(memory.kept.end()));
    memory.kept.at({1, 1}).first = "other";
    RecordingObserver second;
    const BatchSummary secondSummary =
        RunBatchCrawl(seeds, source, {}, settings(3, 4), realBatchClock(), second, &memory);
    // Keywords handed on are counted alike; requests, kept answers and reused ones apart.
    EXPECT_EQ(secondSummary.requested, firstSummary.requested);
    EXPECT_EQ(secondSummary.requests, 3u);
    EXPECT_EQ(secondSummary.recalled, asked - 3);
    EXPECT_GT(firstSummary.reused, 0u);
    EXPECT_EQ(secondSummary.reused, firstSummary.reused);
    EXPECT_EQ(second.txt, first.txt);
    EXPECT_EQ(second.records, first.records);
    EXPECT_EQ(source.requests().size(), asked + 3);
}

TEST(BatchTest, NoveltyAsksTheSameKeywordsOnceEachWithTrueProvenance) {
    const Text seeds = "a\r\n\r\nb\r\nd\r\na\r\ne\r\nc\r\n";
    for (int depth : {1, 3, 4}) {
        // The deepest crawl also asks its first level with a modifier.
        const std::vector<Text> modifiers =
            depth == 4 ? std::vector<Text>{"{}b"} : std::vector<Text>{};
        ScriptedSource breadthSource;
        RecordingObserver breadth;
        BatchSettings breadthSettings = settings(depth, 1);
        breadthSettings.modifiers = modifiers;
        RunBatchCrawl(seeds, breadthSource, {}, breadthSettings, realBatchClock(), breadth,
                      nullptr);
        // The shallowest level each keyword was asked on, in the window's order.
        std::map<Text, int> levelOf;
        for (const Record& record : breadth.records)
            levelOf.emplace(record.keyword, record.level);
        for (int jobs : {1, 4}) {
            const std::string name =
                "depth " + std::to_string(depth) + ", jobs " + std::to_string(jobs);
            ScriptedSource source;
            RecordingObserver novelty;
            BatchSettings s = settings(depth, jobs);
            s.order = BatchOrder::Novelty;
            s.modifiers = modifiers;
            const BatchSummary summary =
                RunBatchCrawl(seeds, source, {}, s, realBatchClock(), novelty, nullptr);
            EXPECT_EQ(distinct(source.requests()), distinct(breadthSource.requests())) << name;
            EXPECT_EQ(source.requests().size(), distinct(source.requests()).size()) << name;
            EXPECT_EQ(novelty.records.size(), source.requests().size()) << "each answer once";
            EXPECT_EQ(summary.requested, novelty.records.size());
            EXPECT_EQ(summary.unasked, 0u);
            // Each keyword is a seed or was found in an answer handed on before it.
            std::set<Text> reached = {"a", "b", "c", "d", "e"};
            for (size_t r = 0; r < novelty.records.size(); ++r) {
                const Record& record = novelty.records[r];
                const Text query = novelty.modifiers[r].empty()
                                       ? record.keyword
                                       : ApplyModifier(novelty.modifiers[r], record.keyword);
                EXPECT_EQ(record.found, graphAnswer(query)) << name;
                ASSERT_TRUE(levelOf.count(record.keyword)) << record.keyword;
                EXPECT_GE(record.level, levelOf[record.keyword]) << name << " " << record.keyword;
                EXPECT_LE(record.level, depth);
                EXPECT_TRUE(reached.count(record.keyword)) << name << " " << record.keyword;
                EXPECT_TRUE(reached.count(record.seed) && record.seed.size() == 1) << name;
                for (const Text& line : SplitLines(record.found.keywords))
                    reached.insert(line);
            }
        }
    }
}

TEST(BatchTest, NoveltyPrefersTheChildrenOfAnAnswerThatWasMostlyNew) {
    // y's answer repeats x1, which x found first; breadth reads y's batch first (newest first).
    const auto script = [](ScriptedSource& source) {
        source.script("s", {answer("x\r\ny\r\n")});
        source.script("x", {answer("x1\r\nx2\r\n")});
        source.script("y", {answer("y1\r\nx1\r\n")});
        for (const char* leaf : {"x1", "x2", "y1"})
            source.script(leaf, {answer("")});
    };
    // Novelty takes x2: its parent's answer was all new and no other answer named it (x1 was
    // named twice). Both leave two keywords unasked.
    const struct {
        BatchOrder order;
        std::vector<Text> requests;
    } cases[] = {
        {BatchOrder::Breadth, {"s", "x", "y", "y1"}},
        {BatchOrder::Novelty, {"s", "x", "y", "x2"}},
    };
    for (const auto& c : cases) {
        ScriptedSource source;
        script(source);
        RecordingObserver observer;
        BatchSettings s = settings(3, 1);
        s.order = c.order;
        s.budget = 4;
        const BatchSummary summary =
            RunBatchCrawl("s\r\n", source, {}, s, realBatchClock(), observer, nullptr);
        EXPECT_EQ(source.requests(), c.requests);
        EXPECT_TRUE(summary.budgetEnded);
        EXPECT_EQ(summary.unasked, 2u);
    }
}

TEST(BatchTest, ModifiersAskEachLineAgainOnTheFirstLevels) {
    const std::vector<Text> modifiers = {"{} a", "best {}"};
    for (const bool everyLine : {false, true}) {
        ScriptedSource fresh;
        fresh.script("k", {answer("k a\r\nk2\r\n")});
        for (const char* other : {"k a", "k2", "best k"})
            fresh.script(other, {answer("")});
        RecordingObserver observer;
        BatchSettings s = settings(2, 1, 0, 3, everyLine);
        s.modifiers = modifiers;
        RunBatchCrawl("k\r\n", fresh, {}, s, realBatchClock(), observer, nullptr);
        // Level 1: k, then k with each modifier; level 2 goes on from every level-1 answer, and
        // the expanded "k a" is the keyword k found, so it is asked once unless every line is.
        const std::vector<Text> requests =
            everyLine ? std::vector<Text>{"k", "k a", "best k", "k a", "k2"}
                      : std::vector<Text>{"k", "k a", "best k", "k2"};
        EXPECT_EQ(fresh.requests(), requests);
        ASSERT_EQ(observer.records.size(), 5u);
        EXPECT_EQ(observer.modifiers, (std::vector<std::string>{"", "{} a", "best {}", "", ""}));
        EXPECT_EQ(observer.records[1].keyword, "k") << "the parent is the line's keyword";
        EXPECT_EQ(observer.records[3].keyword, "k a");
        EXPECT_EQ(observer.records[3].level, 2);
    }
    // Two levels expanded.
    ScriptedSource deeper;
    deeper.script("k", {answer("k2\r\n")});
    for (const char* other : {"k a", "k2", "k2 a"})
        deeper.script(other, {answer("")});
    RecordingObserver observer;
    BatchSettings s = settings(2, 1);
    s.modifiers = {"{} a"};
    s.expandLevels = 2;
    RunBatchCrawl("k\r\n", deeper, {}, s, realBatchClock(), observer, nullptr);
    EXPECT_EQ(deeper.requests(), (std::vector<Text>{"k", "k a", "k2", "k2 a"}));
}

} // namespace
} // namespace lanzhou
