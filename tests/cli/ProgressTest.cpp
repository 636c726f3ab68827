#include "Progress.h"

#include <gtest/gtest.h>

namespace lanzhou::cli {
namespace {

TEST(ProgressTest, SaysWhereTheLevelStandsAndWhatIsLeft) {
    const auto progress = [](int level, size_t done, size_t total, size_t requests) {
        BatchProgress p;
        p.level = level;
        p.depth = 3;
        p.done = done;
        p.total = total;
        p.found = 42;
        p.failed = 1;
        p.requests = requests;
        return p;
    };
    const struct {
        BatchProgress progress;
        int64_t elapsedMs;
        int64_t levelMs;
        std::string line;
    } cases[] = {
        {progress(1, 0, 10, 0), 0, 0,
         "level 1/3: 0/10 keywords, 42 found, 0.0 req/s, 1 failed, - left"},
        {progress(2, 5, 10, 20), 4000, 10'000,
         "level 2/3: 5/10 keywords, 42 found, 5.0 req/s, 1 failed, 0m10s left"},
        {progress(3, 1, 7201, 1), 1000, 1000,
         "level 3/3: 1/7201 keywords, 42 found, 1.0 req/s, 1 failed, 2h00m left"},
        {progress(3, 9, 9, 9), 1000, 1000,
         "level 3/3: 9/9 keywords, 42 found, 9.0 req/s, 1 failed, 0m00s left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressLine::format(c.progress, c.elapsedMs, c.levelMs), c.line);
}

} // namespace
} // namespace lanzhou::cli
