// Several connections, as several runs would hold, writing and reading one cache file at once.
#include "AnswerCache.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <thread>

namespace lanzhou::test {
namespace {

TEST(SharedCacheTest, ConnectionsMakeAndFillOneFileAtOnce) {
    TempDir dir;
    const std::string path = dir.file("shared");
    constexpr int kWriters = 4;
    constexpr int kKeywords = 150;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            std::string error;
            // Every writer opens the file while it may not exist yet.
            std::unique_ptr<AnswerCache> cache = AnswerCache::open(path, &error);
            if (!cache) {
                ++failures;
                ADD_FAILURE() << error;
                return;
            }
            // Overlapping keywords: each writer stores half its own, half shared ones.
            for (int k = 0; k < kKeywords; ++k) {
                const Text keyword = k % 2 ? "shared" + std::to_string(k)
                                           : "own" + std::to_string(w) + "-" + std::to_string(k);
                if (!cache->store({"s", ""}, keyword, {true, keyword + "\r\n"}, k))
                    ++failures;
                if (cache->find({"s", ""}, keyword, 0) != RelatedKeywords{true, keyword + "\r\n"})
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);

    std::string error;
    std::unique_ptr<AnswerCache> cache = AnswerCache::open(path, &error);
    ASSERT_TRUE(cache) << error;
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeywords; ++k) {
            const Text keyword = k % 2 ? "shared" + std::to_string(k)
                                       : "own" + std::to_string(w) + "-" + std::to_string(k);
            EXPECT_EQ(cache->find({"s", ""}, keyword, 0), (RelatedKeywords{true, keyword + "\r\n"}))
                << keyword;
        }
}

} // namespace
} // namespace lanzhou::test
