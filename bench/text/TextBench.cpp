#include "BenchRow.h"
#include "Gbk.h"
#include "Text.h"

#include <cstring>
#include <random>

using namespace lanzhou;

namespace {

// About 10 MB of GBK keyword lines of 4 to 20 bytes, CR LF after each.
Text makeGbkText(size_t bytes) {
    std::mt19937 rng(7);
    Text out;
    out.reserve(bytes + 64);
    while (out.size() < bytes) {
        const int chars = 2 + static_cast<int>(rng() % 9);
        for (int c = 0; c < chars; ++c) {
            if (rng() % 5 == 0) {
                out.push_back(static_cast<char>('a' + rng() % 26));
            } else {
                out.push_back(static_cast<char>(0xB0 + rng() % 0x28));
                out.push_back(static_cast<char>(0xA1 + rng() % 0x5E));
            }
        }
        out += "\r\n";
    }
    return out;
}

} // namespace

int main() {
    const Text text = makeGbkText(10 * 1024 * 1024);
    size_t sink = 0;
    // One pass over the whole buffer, as the other rows' baselines: a byte the text never holds.
    const double baseline = bench::bestSeconds(
        9, [&] { sink += std::memchr(text.data(), '\x01', text.size()) == nullptr; });
    // Checked once, untimed: a round trip that lost or changed a line would be fast for the
    // wrong reason.
    const bool same = JoinLines(SplitLines(text)) == text;
    const double roundTrip = bench::bestSeconds(5, [&] {
        const Text joined = JoinLines(SplitLines(text));
        sink += joined.size();
    });
    const double ratio = roundTrip / baseline;
    bench::printRow("SplitLines+JoinLines of 10 MB GBK vs one memchr pass", ratio, "<= 20",
                    same && ratio <= 20.0);
    return sink == 0 ? 1 : 0;
}
