/*
 * Checks that AppState's delay setting and accumulators can be read on one thread while another
 * thread replaces and prepends to them, with every read seeing one whole value.
 */
#include "AppState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lanzhou {
namespace {

// Workers read the settings while the user-interface thread replaces them.
TEST(AppStateTest, SettingsAndAccumulatorsAreReadWhole) {
    AppState state;
    const Text shortText = "1";
    const Text longText(1000, '9');
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            state.setDelaySetting(i % 2 ? shortText : longText);
            state.prependToAccumulator(1, "k\r\n");
        }
        stop = true;
    });
    size_t torn = 0;
    while (!stop) {
        const Text delay = state.delaySetting();
        // The empty text is allowed, for a read that comes before the first set.
        torn += delay != shortText && delay != longText && !delay.empty();
        const Text acc = state.accumulator(1);
        // Each prepend adds three bytes, so a whole accumulator always has a length divisible by
        // 3.
        torn += acc.size() % 3 != 0;
    }
    writer.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(state.accumulator(1).size(), 3u * 20000);
    EXPECT_EQ(state.accumulator(15), "");
}

} // namespace
} // namespace lanzhou
