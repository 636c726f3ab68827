/*
 * Tests the progress line. `format` turns a BatchProgress snapshot plus the run's and the level's
 * elapsed times into one status line, and `waitNote` renders a back-off note. A ProgressLine
 * drawing to captured standard error is then driven through waiting, update, tick and clear on a
 * clock the test steps by hand. The expected strings fix every byte, including the carriage return
 * and "\033[K" erase-to-end-of-line that begin each redraw.
 */
#include "Progress.h"

#include <gtest/gtest.h>

namespace lanzhou::cli {
namespace {

// The rate is requests over elapsed seconds: 20 requests in 4000 ms give 5.0 req/s. The time left
// agrees with remaining keywords times levelMs per done keyword: 5 left at 2000 ms each give
// 0m10s, and 7200 left at 1000 ms give 2h00m. With nothing done it prints "-".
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

// Time moves only when the test sets `now` or sleepMs adds to it, so each tick sees exactly the
// instant chosen for it.
class SteppedClock : public BatchClock {
public:
    int64_t nowMs() override { return now; }
    void sleepMs(int64_t milliseconds) override { now += milliseconds; }
    int64_t now = 0;
};

TEST(ProgressTest, CountsDownABackOffWaitAndItsReason) {
    EXPECT_EQ(ProgressLine::waitNote(32'000, "HTTP 429"), ", waiting 32 s (HTTP 429)");
    EXPECT_EQ(ProgressLine::waitNote(1, "Timeout was reached"),
              ", waiting 1 s (Timeout was reached)");
    EXPECT_EQ(ProgressLine::waitNote(3'600'000, ""), ", waiting 3600 s");

    SteppedClock clock;
    ProgressLine progressLine(true, clock);
    BatchProgress progress;
    progress.total = 2;
    testing::internal::CaptureStderr();
    // With no progress yet the first draw is the note alone; the update that follows draws the
    // line with that note still attached.
    progressLine.waiting(5'000, "HTTP 503"); // before any keyword is done
    progressLine.update(progress);
    // The clock is still at 0, so this 32 s wait ends at 32 000 ms and replaces the 5 s note.
    progressLine.waiting(32'000, "HTTP 429");
    clock.now = 2'000;
    // The note counts down from the wait's end: 32 000 − 2 000 leaves 30 s.
    progressLine.tick();
    // 40 000 ms is past the 32 000 ms end of the wait.
    clock.now = 40'000;
    progressLine.tick(); // the wait is over: the line loses its note
    progressLine.tick(); // nothing waits: no redraw
    // clear only erases the line, giving the final "\r\033[K".
    progressLine.clear();
    const std::string drawn = testing::internal::GetCapturedStderr();
    const std::string line =
        "\r\033[Klevel 1/1: 0/2 keywords, 0 found, 0.0 req/s, 0 failed, - left";
    EXPECT_EQ(drawn, "\r\033[Kwaiting 5 s (HTTP 503)" + line + ", waiting 5 s (HTTP 503)" + line +
                         ", waiting 32 s (HTTP 429)" + line + ", waiting 30 s (HTTP 429)" + line +
                         "\r\033[K");
}

} // namespace
} // namespace lanzhou::cli
