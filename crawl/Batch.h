#pragma once

#include "Extract.h"
#include "Fetch.h"
#include "Source.h"
#include "Text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lanzhou {

/// Time as the batch crawl sees it; tests replace it so that waits take no real time.
class BatchClock {
public:
    virtual ~BatchClock() = default;
    /// Milliseconds since some fixed moment; never goes back.
    virtual int64_t nowMs() = 0;
    /// Waits `milliseconds`; returns at once for 0 or less. Called from several threads.
    virtual void sleepMs(int64_t milliseconds) = 0;
};

/// The real clock: steady time and real sleeps.
BatchClock& realBatchClock();

/// The order in which a batch crawl asks its keywords.
enum class BatchOrder {
    /// The window's: level by level, each level's lines in order.
    Breadth,
    /// Keywords most likely to bring keywords not seen yet first, within the level limits.
    Novelty,
};

/// How a batch crawl runs.
struct BatchSettings {
    /// Levels to run, 1 to 15.
    int depth = 1;
    /// Least time between the starts of two requests, in milliseconds.
    int delayMs = 2000;
    /// Most requests in flight at once.
    int jobs = 1;
    /// Extra attempts for a keyword whose request may succeed later.
    int retries = 3;
    /// Ask every line, as the window does, instead of each distinct keyword once per run.
    bool everyLine = false;
    /// Most requests of the run, retries included; 0 for no limit.
    size_t budget = 0;
    BatchOrder order = BatchOrder::Breadth;
    /// Patterns ("{}" standing for the keyword, GBK) each line of the first `expandLevels`
    /// levels is also asked with; their answers belong to the line's level.
    std::vector<Text> modifiers;
    int expandLevels = 1;
};

/// Where a batch crawl stands, for a progress line.
struct BatchProgress {
    int level = 1;
    int depth = 1;
    /// Keywords of this level finished (answered or failed) and their total.
    size_t done = 0;
    size_t total = 0;
    /// Keywords found so far over all levels (lines of the answers).
    size_t found = 0;
    /// Keywords that failed so far.
    size_t failed = 0;
    /// Requests sent so far, retries included.
    size_t requests = 0;
};

/// What a finished batch crawl counts.
struct BatchSummary {
    /// Questions handed on (a line, or a line with one modifier) as answered or failed,
    /// including those whose answer was kept or reused.
    size_t requested = 0;
    /// Of these, answers taken from the kept ones instead of a request.
    size_t recalled = 0;
    /// Of these, questions that took the answer of an earlier one for the same keyword.
    size_t reused = 0;
    /// Requests sent, retries included.
    size_t requests = 0;
    size_t withKeywords = 0;
    size_t empty = 0;
    size_t failed = 0;
    /// Questions left unasked because the budget was spent, and whether it was.
    size_t unasked = 0;
    bool budgetEnded = false;
};

/// One answer as an observer hears it.
struct BatchAnswer {
    int level;
    /// The line's keyword, and the first-level keyword it descends from.
    const Text& keyword;
    const Text& seed;
    /// The pattern the keyword was asked with; empty for the keyword itself.
    std::string_view modifier;
    const RelatedKeywords& found;
};

/// Receives a batch crawl's outcome: in breadth order the window's order (the answers of a level
/// in the order of its lines, levels one after the other), in novelty order each keyword's answer
/// once, as it is taken. Called on the thread that runs the crawl.
class BatchObserver {
public:
    virtual ~BatchObserver() = default;
    /// The answer for one line, or one line with a modifier.
    virtual void answered(const BatchAnswer& answer) = 0;
    /// `query` (a line's keyword, with its modifier applied) still failed after its retries;
    /// `last` is its last attempt.
    virtual void failed(int level, const Text& query, const FetchResult& last) = 0;
    /// Called after every finished keyword.
    virtual void progress(const BatchProgress&) {}
    /// A keyword waits `milliseconds` before its next attempt because of `last`; called from the
    /// worker thread that waits, so several may call at once.
    virtual void waiting(int64_t /*milliseconds*/, const FetchResult& /*last*/) {}
};

/// Answers kept from an earlier run, and the place to keep new ones. Called from several threads,
/// once per distinct keyword of a run (each line's, with `BatchSettings::everyLine`); `level` and
/// `index` name the question that asked first (the line, times one plus the number of modifiers,
/// plus the modifier's place from 1), so a memory may key by keyword or by question.
class BatchMemory {
public:
    virtual ~BatchMemory() = default;
    /// The kept answer for `keyword`, asked by question `index` of `level`.
    virtual std::optional<RelatedKeywords> recall(int level, uint64_t index,
                                                  const Text& keyword) = 0;
    /// Keeps a new answer as soon as it arrives.
    virtual void remember(int level, uint64_t index, const Text& keyword,
                          const RelatedKeywords& found) = 0;
};

/// True for the HTTP statuses worth asking again: 408, 429, 500, 502, 503, 504 and 520 to 524
/// (a CDN's answers when the service behind it failed or was slow).
bool isRetriedStatus(long status);

/// Crawls `seeds` (GBK lines, CR LF) level by level like the window's crawl, but with up to
/// `settings.jobs` requests in flight, retries with back-off, each distinct keyword asked once
/// (later lines with it take its answer) and answers kept in `memory` (may be null). In breadth
/// order the observer hears everything in the window's order, whatever the number of jobs, so the
/// keywords, their order and their repeats are exactly the window's for a service that answers
/// alike each time.
BatchSummary RunBatchCrawl(const Text& seeds, const Source& source, const HttpSettings& http,
                           const BatchSettings& settings, BatchClock& clock,
                           BatchObserver& observer, BatchMemory* memory);

} // namespace lanzhou
