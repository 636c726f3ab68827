#include "Batch.h"

#include "Crawl.h"
#include "LineWalker.h"
#include "Modifiers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <queue>
#include <string_view>
#include <thread>
#include <unordered_map>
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

// Spaces request starts at least the delay apart; a 403, a 429 or a blocked answer widens the
// gap, doubling up to a minute, until an answer comes back without one.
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

    void heard(long status, bool blocked) {
        std::lock_guard lock(m_mutex);
        if (blocked || status == 403 || status == 429) {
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

// Bytes kept for the whole run in chunks that never move, so views into them stay valid.
class Arena {
public:
    std::string_view keep(std::string_view bytes) {
        if (bytes.empty())
            return {};
        char* place = nullptr;
        if (bytes.size() > kChunk / 8) {
            m_chunks.push_back(std::make_unique<char[]>(bytes.size()));
            place = m_chunks.back().get();
            // The open chunk stays the last one written to.
            if (m_chunks.size() > 1)
                std::swap(m_chunks[m_chunks.size() - 1], m_chunks[m_chunks.size() - 2]);
        } else {
            if (m_chunks.empty() || m_used + bytes.size() > kChunk) {
                m_chunks.push_back(std::make_unique<char[]>(kChunk));
                m_used = 0;
            }
            place = m_chunks.back().get() + m_used;
            m_used += bytes.size();
        }
        std::memcpy(place, bytes.data(), bytes.size());
        return {place, bytes.size()};
    }
    void clear() {
        m_chunks.clear();
        m_used = kChunk;
    }

private:
    static constexpr size_t kChunk = 1 << 20;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    size_t m_used = kChunk;
};

// What the run knows of one distinct keyword: asked once, its answer shared by every question.
struct Known {
    enum class State : uint8_t { Pending, Answered, Failed, Unasked };
    State state = State::Pending;
    bool blockFound = false;
    // Another question of the level it was first asked on takes its answer.
    bool neededLater = false;
    // In novelty order, the shallowest level it was reached on.
    uint8_t level = 0;
    std::string_view answer;
    // Into the run's failures, when it failed.
    uint32_t failure = 0;
};

// One line of a level's input and the first-level keyword it descends from.
struct LevelLine {
    std::string_view keyword;
    uint32_t seed;
};

// What a level asks: a line's keyword, or the keyword with one modifier applied.
struct Question {
    std::string_view query;
    uint32_t line;
    // 0 for the keyword itself, else the modifier's place from 1.
    uint32_t modifier;
    // Null when every line is asked.
    Known* known;
};

// How one request for a keyword ended.
struct Outcome {
    Known::State state = Known::State::Answered;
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
    std::vector<Question> plan(int level, const std::vector<LevelLine>& lines,
                               std::vector<uint32_t>& fetches);
    void work(int level, const std::vector<Question>& questions,
              const std::vector<uint32_t>& fetches);
    Outcome ask(int level, uint64_t index, const Text& query);
    bool reserveRequest();
    Outcome fetchWithRetries(const Text& query);
    std::string_view settle(const Question& question, Outcome& outcome, bool keepBatch);
    void handOn(int level, const Question& question, const LevelLine& line, Known::State state,
                const RelatedKeywords& found, const FetchResult* last, std::string_view answer,
                bool keepBatch);
    std::vector<LevelLine> nextLevelLines();
    void runNovelty(const std::vector<LevelLine>& seeds, int depth);
    uint64_t questionIndex(const Question& question) const {
        return uint64_t{question.line} * (m_settings.modifiers.size() + 1) + question.modifier;
    }

    const Source& m_source;
    const HttpSettings& m_http;
    const BatchSettings m_settings;
    BatchClock& m_clock;
    BatchObserver& m_observer;
    BatchMemory* m_memory;
    Pacer m_pacer;

    Text m_seedText;
    std::vector<Text> m_seeds;
    // Each distinct keyword asked, keyed by bytes kept in m_keys; answers kept in m_answers.
    std::unordered_map<std::string_view, Known> m_known;
    Arena m_keys;
    Arena m_answers;
    std::vector<FetchResult> m_failures;
    // Every line asked: the answers of the level that runs, until the next level is read, and
    // its questions' modified keywords.
    Arena m_levelAnswers;
    Arena m_queries;
    // The batches of the level that runs, kept for the next level: its keywords and its seed.
    std::vector<std::pair<std::string_view, uint32_t>> m_batches;
    // The next level's input text; its lines point into it.
    Text m_levelText;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_nextTaken = 0;
    size_t m_handedOn = 0;
    // Outcomes waiting to be handed on, fetch k in slot k % size: workers never run more than
    // kMostAhead fetches ahead, so a level of any length needs no more slots.
    std::vector<std::optional<Outcome>> m_outcomes;

    std::atomic<size_t> m_requests{0};
    std::atomic<size_t> m_reserved{0};
    std::atomic<bool> m_budgetEnded{false};
    BatchSummary m_summary;
    BatchProgress m_progress;
};

BatchSummary BatchCrawl::run(const Text& seeds) {
    m_seedText = seeds;
    std::vector<LevelLine> lines;
    for (const std::string_view line : SplitLineViews(m_seedText)) {
        lines.push_back({line, static_cast<uint32_t>(m_seeds.size())});
        m_seeds.emplace_back(line);
    }
    const int depth = std::clamp(m_settings.depth, 1, kLastLevel);
    m_progress.depth = depth;
    if (m_settings.order == BatchOrder::Novelty && !m_settings.everyLine) {
        runNovelty(lines, depth);
        lines.clear();
    }
    for (int level = 1; level <= depth && !lines.empty(); ++level) {
        const bool keepBatches = level < depth;
        runLevel(level, lines, keepBatches);
        if (keepBatches)
            lines = nextLevelLines();
    }
    m_summary.requests = m_requests.load();
    m_summary.budgetEnded = m_budgetEnded.load();
    return m_summary;
}

// The words a keyword is compared by: its space-separated parts, and in a part written in
// two-byte characters each pair of neighbouring characters, since Chinese has no spaces.
void wordsOf(std::string_view keyword, std::vector<std::string_view>& words) {
    words.clear();
    while (!keyword.empty()) {
        const size_t space = keyword.find(' ');
        const std::string_view part = keyword.substr(0, space);
        keyword.remove_prefix(space == std::string_view::npos ? keyword.size() : space + 1);
        std::vector<size_t> starts;
        bool wide = false;
        for (size_t i = 0; i < part.size();) {
            starts.push_back(i);
            const bool lead =
                isLeadByte(static_cast<unsigned char>(part[i])) && i + 1 < part.size();
            wide = wide || lead;
            i += lead ? 2 : 1;
        }
        if (!wide || starts.size() < 3) {
            if (!part.empty())
                words.push_back(part);
            continue;
        }
        starts.push_back(part.size());
        for (size_t c = 0; c + 2 < starts.size(); ++c)
            words.push_back(part.substr(starts[c], starts[c + 2] - starts[c]));
    }
}

// Novelty order: one queue of keywords over all levels, the most promising first. A keyword is
// promising when it is shallow, when its parent's answer was mostly new, when its words are rare
// among the keywords asked so far, and when few answers named it; level limits hold and each
// keyword's answer is handed on once, with the parent, seed and level of the line it was asked for.
void BatchCrawl::runNovelty(const std::vector<LevelLine>& seeds, int depth) {
    struct Candidate {
        std::string_view query;
        std::string_view keyword;
        uint32_t seed;
        uint32_t modifier;
        int level;
        double parentShare;
    };
    struct Ranked {
        double score;
        uint64_t order;
        uint32_t candidate;
        bool operator<(const Ranked& other) const {
            // A max-heap: the lowest score, then the earliest, on top.
            return score != other.score ? score > other.score : order > other.order;
        }
    };
    std::vector<Candidate> candidates;
    std::priority_queue<Ranked> queue;
    std::unordered_map<std::string_view, uint32_t> askedWords;
    // How many answers named each keyword: one named by many lies where the crawl has been, so
    // its own answer is likely known already.
    std::unordered_map<std::string_view, uint32_t> found;
    std::vector<std::string_view> words;
    uint64_t order = 0;

    const auto scoreOf = [&](const Candidate& c) {
        wordsOf(c.query, words);
        double rarity = 0;
        for (const std::string_view word : words) {
            const auto it = askedWords.find(word);
            rarity += 1.0 / (1.0 + (it == askedWords.end() ? 0 : it->second));
        }
        if (!words.empty())
            rarity /= static_cast<double>(words.size());
        const auto named = found.find(c.query);
        const double repeats = named == found.end() ? 0.0 : named->second - 1.0;
        return c.level - (c.parentShare + rarity) + repeats;
    };
    const auto push = [&](Candidate c) {
        candidates.push_back(c);
        queue.push({scoreOf(c), order++, static_cast<uint32_t>(candidates.size() - 1)});
    };
    const auto pushChildren = [&](std::string_view answer, uint32_t seed, int level, double share) {
        if (level >= depth)
            return;
        for (const std::string_view child : SplitLineViews(answer))
            if (!child.empty())
                push({child, child, seed, 0, level + 1, share});
    };
    for (const LevelLine& line : seeds)
        if (!line.keyword.empty())
            push({line.keyword, line.keyword, line.seed, 0, 1, 1.0});

    // Workers take questions from `tasks` and put their outcomes in `done`.
    struct Task {
        uint32_t candidate;
        int level;
        std::string_view query;
    };
    std::deque<Task> tasks;
    std::deque<std::pair<uint32_t, Outcome>> done;
    bool stopping = false;
    const auto worker = [&] {
        for (;;) {
            Task task{};
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return stopping || !tasks.empty(); });
                if (tasks.empty())
                    return;
                task = tasks.front();
                tasks.pop_front();
            }
            // The candidates grow on the crawl's thread: a worker reads only its task.
            Outcome outcome = ask(task.level, task.candidate, Text(task.query));
            {
                std::lock_guard lock(m_mutex);
                done.emplace_back(task.candidate, std::move(outcome));
            }
            m_changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < std::max(1, m_settings.jobs); ++w)
        threads.emplace_back(worker);

    size_t inFlight = 0;
    Text applied;
    for (;;) {
        while (inFlight < static_cast<size_t>(std::max(1, m_settings.jobs)) && !queue.empty() &&
               !m_budgetEnded) {
            Ranked top = queue.top();
            queue.pop();
            // Scores go stale as keywords are asked: take the top only while it stays the top.
            const double now = scoreOf(candidates[top.candidate]);
            if (now > top.score && !queue.empty() && now > queue.top().score) {
                queue.push({now, top.order, top.candidate});
                continue;
            }
            const Candidate c = candidates[top.candidate];
            auto known = m_known.find(c.query);
            if (known != m_known.end()) {
                // Reached again on a shallower level: its answer leads deeper from there.
                if (c.level < known->second.level) {
                    known->second.level = static_cast<uint8_t>(c.level);
                    if (known->second.state == Known::State::Answered && known->second.blockFound)
                        pushChildren(known->second.answer, c.seed, c.level, 0.0);
                }
                continue;
            }
            known = m_known.emplace(m_keys.keep(c.query), Known{}).first;
            known->second.level = static_cast<uint8_t>(c.level);
            candidates[top.candidate].query = known->first;
            {
                std::lock_guard lock(m_mutex);
                tasks.push_back({top.candidate, c.level, known->first});
            }
            m_changed.notify_all();
            ++inFlight;
            if (c.modifier == 0 && c.level <= m_settings.expandLevels) {
                for (size_t m = 0; m < m_settings.modifiers.size(); ++m) {
                    applied = ApplyModifier(m_settings.modifiers[m], c.keyword);
                    push({m_keys.keep(applied), c.keyword, c.seed, static_cast<uint32_t>(m + 1),
                          c.level, c.parentShare});
                }
            }
        }
        if (inFlight == 0)
            break;
        std::pair<uint32_t, Outcome> finished;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return !done.empty(); });
            finished = std::move(done.front());
            done.pop_front();
        }
        --inFlight;
        const Candidate c = candidates[finished.first];
        Outcome& outcome = finished.second;
        Known& known = m_known.at(c.query);
        known.state = outcome.state;
        if (outcome.recalled)
            ++m_summary.recalled;
        if (outcome.state == Known::State::Unasked) {
            ++m_summary.unasked;
            continue;
        }
        ++m_summary.requested;
        ++m_progress.done;
        m_progress.level = c.level;
        m_progress.total = m_progress.done + queue.size();
        if (outcome.state == Known::State::Failed) {
            ++m_summary.failed;
            ++m_progress.failed;
            m_observer.failed(c.level, Text(c.query), outcome.last);
        } else {
            known.blockFound = outcome.found.blockFound;
            known.answer = m_answers.keep(outcome.found.keywords);
            size_t lines = 0;
            size_t fresh = 0;
            for (const std::string_view line : SplitLineViews(known.answer)) {
                ++lines;
                fresh += ++found[line] == 1 ? 1 : 0;
            }
            wordsOf(c.query, words);
            for (const std::string_view word : words)
                ++askedWords[word];
            if (outcome.found.keywords.empty())
                ++m_summary.empty;
            else
                ++m_summary.withKeywords;
            m_progress.found += lines;
            const Text keyword(c.keyword);
            const std::string_view modifier =
                c.modifier == 0 ? std::string_view()
                                : std::string_view(m_settings.modifiers[c.modifier - 1]);
            m_observer.answered({c.level, keyword, m_seeds[c.seed], modifier, outcome.found});
            if (known.blockFound)
                pushChildren(known.answer, c.seed, c.level,
                             lines == 0 ? 0.0 : static_cast<double>(fresh) / lines);
        }
        m_progress.requests = m_requests.load();
        m_observer.progress(m_progress);
    }
    {
        std::lock_guard lock(m_mutex);
        stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    // What the budget left: the distinct keywords still waiting.
    std::unordered_map<std::string_view, bool> waiting;
    for (; !queue.empty(); queue.pop()) {
        const std::string_view query = candidates[queue.top().candidate].query;
        if (m_known.find(query) == m_known.end())
            waiting.emplace(query, true);
    }
    m_summary.unasked += waiting.size();
}

// The level's questions in the order they are handed on, and in `fetches` those that need an
// answer of their own: every one, or the first question for each keyword the run has not seen.
std::vector<Question> BatchCrawl::plan(int level, const std::vector<LevelLine>& lines,
                                       std::vector<uint32_t>& fetches) {
    const bool expand = level <= m_settings.expandLevels;
    m_queries.clear();
    std::vector<Question> questions;
    questions.reserve(lines.size());
    Text applied;
    const auto add = [&](std::string_view query, size_t line, size_t modifier) {
        Question question{query, static_cast<uint32_t>(line), static_cast<uint32_t>(modifier),
                          nullptr};
        if (!m_settings.everyLine) {
            auto found = m_known.find(query);
            if (found == m_known.end()) {
                found = m_known.emplace(m_keys.keep(query), Known{}).first;
                fetches.push_back(static_cast<uint32_t>(questions.size()));
            } else if (found->second.state == Known::State::Pending) {
                found->second.neededLater = true;
            }
            question.known = &found->second;
            question.query = found->first;
        } else {
            fetches.push_back(static_cast<uint32_t>(questions.size()));
        }
        questions.push_back(question);
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].keyword.empty())
            continue;
        add(lines[i].keyword, i, 0);
        if (!expand)
            continue;
        for (size_t m = 0; m < m_settings.modifiers.size(); ++m) {
            applied = ApplyModifier(m_settings.modifiers[m], lines[i].keyword);
            // Every line asked: the query must outlive this plan, until it is handed on.
            add(m_settings.everyLine ? m_queries.keep(applied) : std::string_view(applied), i,
                m + 1);
        }
    }
    return questions;
}

void BatchCrawl::runLevel(int level, const std::vector<LevelLine>& lines, bool keepBatches) {
    std::vector<uint32_t> fetches;
    const std::vector<Question> questions = plan(level, lines, fetches);
    m_progress.level = level;
    m_progress.done = 0;
    m_progress.total = questions.size();
    m_batches.clear();
    {
        std::lock_guard lock(m_mutex);
        m_nextTaken = 0;
        m_handedOn = 0;
        m_outcomes.assign(std::min(fetches.size(), kMostAhead), std::nullopt);
    }
    const size_t workers =
        std::min(fetches.size(), static_cast<size_t>(std::max(1, m_settings.jobs)));
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w)
        threads.emplace_back([&] { work(level, questions, fetches); });

    size_t k = 0;
    for (size_t q = 0; q < questions.size(); ++q) {
        const Question& question = questions[q];
        const LevelLine& line = lines[question.line];
        if (k < fetches.size() && fetches[k] == q) {
            Outcome outcome;
            {
                std::unique_lock lock(m_mutex);
                std::optional<Outcome>& slot = m_outcomes[k % m_outcomes.size()];
                m_changed.wait(lock, [&] { return slot.has_value(); });
                outcome = std::move(*slot);
                slot.reset();
                m_handedOn = ++k;
            }
            m_changed.notify_all();
            if (outcome.recalled)
                ++m_summary.recalled;
            // Unasked keywords are counted once, not once per line.
            if (outcome.state == Known::State::Unasked)
                ++m_summary.unasked;
            const std::string_view answer = settle(question, outcome, keepBatches);
            handOn(level, question, line, outcome.state, outcome.found, &outcome.last, answer,
                   keepBatches);
            continue;
        }
        // A keyword asked before: its answer is settled, since its first question came earlier.
        const Known& known = *question.known;
        if (known.state != Known::State::Unasked)
            ++m_summary.reused;
        const RelatedKeywords found{known.blockFound, Text(known.answer)};
        const FetchResult* last =
            known.state == Known::State::Failed ? &m_failures[known.failure] : nullptr;
        handOn(level, question, line, known.state, found, last, known.answer, keepBatches);
    }
    for (std::thread& thread : threads)
        thread.join();
}

void BatchCrawl::work(int level, const std::vector<Question>& questions,
                      const std::vector<uint32_t>& fetches) {
    for (;;) {
        size_t k = 0;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] {
                return m_nextTaken >= fetches.size() || m_nextTaken < m_handedOn + kMostAhead;
            });
            if (m_nextTaken >= fetches.size())
                return;
            k = m_nextTaken++;
        }
        const Question& question = questions[fetches[k]];
        Outcome outcome = ask(level, questionIndex(question), Text(question.query));
        {
            std::lock_guard lock(m_mutex);
            m_outcomes[k % m_outcomes.size()] = std::move(outcome);
        }
        m_changed.notify_all();
    }
}

Outcome BatchCrawl::ask(int level, uint64_t index, const Text& query) {
    if (m_memory != nullptr) {
        if (std::optional<RelatedKeywords> kept = m_memory->recall(level, index, query))
            return Outcome{Known::State::Answered, true, std::move(*kept), {}};
    }
    if (!reserveRequest())
        return Outcome{Known::State::Unasked, false, {}, {}};
    Outcome outcome = fetchWithRetries(query);
    if (outcome.state == Known::State::Answered && m_memory != nullptr)
        m_memory->remember(level, index, query, outcome.found);
    return outcome;
}

bool BatchCrawl::reserveRequest() {
    if (m_settings.budget == 0)
        return true;
    if (m_reserved.fetch_add(1) < m_settings.budget)
        return true;
    m_budgetEnded = true;
    return false;
}

// The first attempt's request is reserved by the caller; each retry reserves its own.
Outcome BatchCrawl::fetchWithRetries(const Text& query) {
    int64_t backoff = kFirstBackoffMs;
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0 && !reserveRequest())
            return Outcome{Known::State::Unasked, false, {}, {}};
        m_pacer.awaitTurn();
        FetchResult result = m_source.fetch(query, m_http);
        ++m_requests;
        const bool blocked = result.failure == FetchResult::Failure::Blocked;
        m_pacer.heard(result.status, blocked);
        const bool answered = result.failure == FetchResult::Failure::None;
        const bool retried = result.failure == FetchResult::Failure::Connection || blocked ||
                             ((answered || result.failure == FetchResult::Failure::Status) &&
                              isRetriedStatus(result.status));
        if (answered && !retried)
            return Outcome{Known::State::Answered, false, std::move(result.related), {}};
        if (!retried || attempt >= m_settings.retries) {
            result.related = {};
            return Outcome{Known::State::Failed, false, {}, std::move(result)};
        }
        int64_t wait = backoff;
        if (result.retryAfterSeconds)
            wait = std::max(wait, std::min(kLongestRetryAfterMs, *result.retryAfterSeconds * 1000));
        m_observer.waiting(wait, result);
        m_clock.sleepMs(wait);
        backoff = std::min(kLongestWaitMs, backoff * 2);
    }
}

// Records a fetched outcome for the questions that share its keyword; returns its answer's
// bytes where the next level or a later question of this level will read them, else empty.
std::string_view BatchCrawl::settle(const Question& question, Outcome& outcome, bool keepBatch) {
    const bool answered = outcome.state == Known::State::Answered;
    Known* known = question.known;
    if (known == nullptr) {
        return answered && keepBatch && outcome.found.blockFound
                   ? m_levelAnswers.keep(outcome.found.keywords)
                   : std::string_view();
    }
    known->state = outcome.state;
    if (outcome.state == Known::State::Failed) {
        known->failure = static_cast<uint32_t>(m_failures.size());
        m_failures.push_back(outcome.last);
    }
    if (answered) {
        known->blockFound = outcome.found.blockFound;
        // Answers of the last level are kept only for the questions that still need them.
        if (keepBatch || known->neededLater)
            known->answer = m_answers.keep(outcome.found.keywords);
    }
    return known->answer;
}

void BatchCrawl::handOn(int level, const Question& question, const LevelLine& line,
                        Known::State state, const RelatedKeywords& found, const FetchResult* last,
                        std::string_view answer, bool keepBatch) {
    if (state != Known::State::Unasked) {
        const Text query(question.query);
        ++m_summary.requested;
        if (state == Known::State::Failed) {
            ++m_summary.failed;
            ++m_progress.failed;
            m_observer.failed(level, query, *last);
        } else {
            if (found.keywords.empty())
                ++m_summary.empty;
            else
                ++m_summary.withKeywords;
            m_progress.found += countLines(found.keywords);
            const Text keyword(line.keyword);
            const std::string_view modifier =
                question.modifier == 0
                    ? std::string_view()
                    : std::string_view(m_settings.modifiers[question.modifier - 1]);
            m_observer.answered({level, keyword, m_seeds[line.seed], modifier, found});
            // Only a page with the block adds a batch, as in the window's accumulators.
            if (keepBatch && found.blockFound)
                m_batches.emplace_back(answer, line.seed);
        }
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
    m_levelAnswers.clear();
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
