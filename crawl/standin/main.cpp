// lanzhou-standin: serves search result pages and suggestion answers on 127.0.0.1 for trying
// the crawl without the real services; point the program at it with
// http_proxy=http://127.0.0.1:<port>.
#include "StandinServer.h"
#include "Version.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Printed whole for -h or --help; "to every request" matches the default failFirst of -1 in
// StandinOptions.
const char* const usage =
    "Usage: lanzhou-standin [--port N] [--fail-status CODE [--fail-first N] [--retry-after V]]\n"
    "Serves search result pages on 127.0.0.1 from a small keyword graph (each keyword leads to\n"
    "three longer ones), so lanzhou can be tried without the real search service. It answers\n"
    "suggestion requests from the same graph on /suggest/SHAPE?q=KEYWORD, SHAPE being utf8,\n"
    "gbk, gbk-unlabelled, latin1, jsonp or xssi: try lanzhou --source\n"
    "suggest:http://standin/suggest/utf8?q={searchTerms}.\n"
    "\n"
    "The first line on standard output is \"listening on 127.0.0.1:PORT\"; each request line\n"
    "goes to standard error. Point lanzhou at it with http_proxy=http://127.0.0.1:PORT.\n"
    "SIGINT or SIGTERM stops it.\n"
    "\n"
    "Options:\n"
    "  --port N            listen on port N; 0, the default, picks a free one\n"
    "  --fail-status CODE  answer CODE (429, 503, ...) instead of pages and suggestions\n"
    "  --fail-first N      only to the first N requests (default: to every request)\n"
    "  --retry-after V     send \"Retry-After: V\" with those answers\n"
    "  --blocked-first N   answer the first N requests with an \"unusual traffic\" page\n"
    "                      (200, text/html), as a service shows a client it blocks\n"
    "  --latency MS        wait MS milliseconds before each answer (default 0)\n"
    "  --width N           list N related keywords on each page (default 3)\n"
    "  --overlap           answer from a graph whose keywords are reached from several\n"
    "                      parents, like a real suggestion service's (--width does not apply)\n"
    "  -h, --help          print this help and exit\n"
    "  --version           print the version and exit\n";

// True only when strtol consumed at least one digit, nothing follows it, and the value lies in
// [low, high]: "80x" fails because end stops at 'x', and "" fails because end stays at text.
// *value is written even when the check fails.
bool readNumber(const char* text, long low, long high, long* value) {
    char* end = nullptr;
    *value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && *value >= low && *value <= high;
}

} // namespace

int main(int argc, char** argv) {
    long port = 0;
    lanzhou::standin::StandinOptions options;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value but comes last fails its own branch and lands in the final
        // else, so "--port" alone exits with status 2.
        const bool hasValue = i + 1 < argc;
        long number = 0;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("lanzhou-standin %s\n", lanzhou::kVersion);
            return 0;
        } else if (std::strcmp(argv[i], "--port") == 0 && hasValue) {
            // ++i consumes the value so the loop does not read it as an option; argv[i] in the
            // message is that value.
            if (!readNumber(argv[++i], 0, 65535, &port)) {
                std::fprintf(stderr, "lanzhou-standin: bad port %s\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--fail-status") == 0 && hasValue) {
            if (!readNumber(argv[++i], 100, 599, &number)) {
                std::fprintf(stderr, "lanzhou-standin: bad status %s\n", argv[i]);
                return 2;
            }
            options.failStatus = static_cast<int>(number);
        } else if (std::strcmp(argv[i], "--fail-first") == 0 && hasValue) {
            // The upper bound fits in int, so the cast below cannot overflow.
            if (!readNumber(argv[++i], 0, 1'000'000'000, &number)) {
                std::fprintf(stderr, "lanzhou-standin: bad count %s\n", argv[i]);
                return 2;
            }
            options.failFirst = static_cast<int>(number);
        } else if (std::strcmp(argv[i], "--blocked-first") == 0 && hasValue) {
            if (!readNumber(argv[++i], 0, 1'000'000'000, &number)) {
                std::fprintf(stderr, "lanzhou-standin: bad count %s\n", argv[i]);
                return 2;
            }
            options.blockedFirst = static_cast<int>(number);
        } else if (std::strcmp(argv[i], "--retry-after") == 0 && hasValue) {
            // Taken verbatim with no check, so any text becomes the Retry-After header value.
            options.retryAfter = argv[++i];
        } else if (std::strcmp(argv[i], "--latency") == 0 && hasValue) {
            if (!readNumber(argv[++i], 0, 600'000, &number)) {
                std::fprintf(stderr, "lanzhou-standin: bad latency %s\n", argv[i]);
                return 2;
            }
            options.latencyMs = static_cast<int>(number);
        } else if (std::strcmp(argv[i], "--width") == 0 && hasValue) {
            if (!readNumber(argv[++i], 0, 100'000, &number)) {
                std::fprintf(stderr, "lanzhou-standin: bad width %s\n", argv[i]);
                return 2;
            }
            options.width = static_cast<size_t>(number);
        } else if (std::strcmp(argv[i], "--overlap") == 0) {
            options.overlap = true;
        } else {
            std::fprintf(stderr, "Try 'lanzhou-standin --help'.\n");
            return 2;
        }
    }

    // Block the stop signals before the server thread starts so only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask is inherited by threads created later, so no server or connection thread has SIGINT
    // or SIGTERM delivered to it. The signal then stays pending for sigwait instead of its default
    // action ending the process before stop runs.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    lanzhou::standin::StandinServer server;
    // Set before start, so the very first request already counts toward failFirst and
    // blockedFirst.
    server.setOptions(options);
    // The cast cannot truncate because readNumber capped the port at 65535; 0 lets start pick a
    // free port.
    if (!server.start(static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "lanzhou-standin: cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    server.setLog([](const lanzhou::standin::Request& request) {
        std::fprintf(stderr, "%s\n", request.requestLine.c_str());
    });
    // Prints the bound port, which differs from the requested one when 0 was given. The flush
    // matters because stdout is fully buffered when it is a pipe, and a parent waiting for this
    // line would otherwise block.
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);

    int received = 0;
    // Returns once SIGINT or SIGTERM is pending; which one arrived is not used.
    sigwait(&signals, &received);
    // Closes every connection, hung and trickling ones included, before main returns.
    server.stop();
    return 0;
}
