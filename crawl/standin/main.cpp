// lanzhou-standin: serves search result pages on 127.0.0.1 for trying the crawl without the
// real service; point the program at it with http_proxy=http://127.0.0.1:<port>.
#include "StandinServer.h"
#include "Version.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const usage =
    "Usage: lanzhou-standin [--port N]\n"
    "Serves search result pages on 127.0.0.1 from a small keyword graph (each keyword leads to\n"
    "three longer ones), so lanzhou can be tried without the real search service.\n"
    "\n"
    "The first line on standard output is \"listening on 127.0.0.1:PORT\"; each request line\n"
    "goes to standard error. Point lanzhou at it with http_proxy=http://127.0.0.1:PORT.\n"
    "SIGINT or SIGTERM stops it.\n"
    "\n"
    "Options:\n"
    "  --port N    listen on port N; 0, the default, picks a free one\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n";

} // namespace

int main(int argc, char** argv) {
    long port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("lanzhou-standin %s\n", lanzhou::kVersion);
            return 0;
        } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "lanzhou-standin: bad port %s\n", argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: lanzhou-standin [--port N]\n");
            return 2;
        }
    }

    // Block the stop signals before the server thread starts so only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    lanzhou::standin::StandinServer server;
    if (!server.start(static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "lanzhou-standin: cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    server.setLog([](const lanzhou::standin::Request& request) {
        std::fprintf(stderr, "%s\n", request.requestLine.c_str());
    });
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
