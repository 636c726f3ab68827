/*
 * Adapts the answer cache to the crawl's memory interface and stacks two memories into one.
 * CacheMemory turns an optional maximum age into the earliest arrival time that find accepts, and
 * stamps each stored answer with its injected clock. LayeredMemory asks front before back and
 * copies answers found only in back into front.
 */
#include "CacheMemory.h"

#include <chrono>

namespace lanzhou {

int64_t wallClockSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

CacheMemory::CacheMemory(AnswerCache& cache, CacheScope scope, std::optional<int64_t> maxAgeSeconds,
                         std::function<int64_t()> now)
    : m_cache(cache), m_scope(std::move(scope)), m_maxAgeSeconds(maxAgeSeconds),
      m_now(std::move(now)) {}

std::optional<RelatedKeywords> CacheMemory::recall(int, uint64_t, const Text& keyword) {
    // The maximum age becomes a lower bound on arrival time. With a maximum age of 3600 and a
    // clock reading 10000, only answers that arrived at 6400 or later are taken. With no maximum
    // age, INT64_MIN lets every arrival time pass.
    const int64_t notBefore = m_maxAgeSeconds ? m_now() - *m_maxAgeSeconds : INT64_MIN;
    std::optional<RelatedKeywords> answer = m_cache.find(m_scope, keyword, notBefore);
    if (answer)
        ++m_hits;
    return answer;
}

// Level and index are ignored because the cache keys answers by scope and keyword alone. A failed
// store only raises the flag, so the crawl goes on and failedWrites reports it afterwards.
void CacheMemory::remember(int, uint64_t, const Text& keyword, const RelatedKeywords& found) {
    if (!m_cache.store(m_scope, keyword, found, m_now()))
        m_failedWrites = true;
}

std::optional<RelatedKeywords> LayeredMemory::recall(int level, uint64_t index,
                                                     const Text& keyword) {
    if (std::optional<RelatedKeywords> answer = m_front.recall(level, index, keyword))
        return answer;
    std::optional<RelatedKeywords> answer = m_back.recall(level, index, keyword);
    if (answer)
        m_front.remember(level, index, keyword, *answer);
    return answer;
}

void LayeredMemory::remember(int level, uint64_t index, const Text& keyword,
                             const RelatedKeywords& found) {
    m_front.remember(level, index, keyword, found);
    m_back.remember(level, index, keyword, found);
}

} // namespace lanzhou
