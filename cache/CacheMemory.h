#pragma once

#include "AnswerCache.h"
#include "Batch.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace lanzhou {

/// Seconds since the epoch by the system's clock.
int64_t wallClockSeconds();

/// An answer cache as a crawl's memory: answers are found by keyword in one scope, whatever the
/// line that asks, and a new answer is kept with the time it arrived. Thread-safe.
class CacheMemory : public BatchMemory {
public:
    /// Takes answers no older than `maxAgeSeconds` (any age when not given); `now` tells the time.
    CacheMemory(AnswerCache& cache, CacheScope scope, std::optional<int64_t> maxAgeSeconds,
                std::function<int64_t()> now = wallClockSeconds);

    std::optional<RelatedKeywords> recall(int level, uint64_t index, const Text& keyword) override;
    void remember(int level, uint64_t index, const Text& keyword,
                  const RelatedKeywords& found) override;

    /// How many answers were taken from the cache.
    size_t hits() const { return m_hits.load(); }
    /// True when an answer could not be kept.
    bool failedWrites() const { return m_failedWrites.load(); }

private:
    AnswerCache& m_cache;
    const CacheScope m_scope;
    const std::optional<int64_t> m_maxAgeSeconds;
    const std::function<int64_t()> m_now;
    std::atomic<size_t> m_hits{0};
    std::atomic<bool> m_failedWrites{false};
};

/// Two memories as one: `front` is asked first, then `back`; an answer only `back` had is kept
/// in `front` too, so `front` alone can replay the run, and new answers go to both.
class LayeredMemory : public BatchMemory {
public:
    LayeredMemory(BatchMemory& front, BatchMemory& back) : m_front(front), m_back(back) {}

    std::optional<RelatedKeywords> recall(int level, uint64_t index, const Text& keyword) override;
    void remember(int level, uint64_t index, const Text& keyword,
                  const RelatedKeywords& found) override;

private:
    BatchMemory& m_front;
    BatchMemory& m_back;
};

} // namespace lanzhou
