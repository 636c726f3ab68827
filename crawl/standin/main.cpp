// lanzhou-standin: serves search result pages on 127.0.0.1 for trying the crawl without the
// real service; point the program at it with http_proxy=http://127.0.0.1:<port>.
#include "StandinServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    long port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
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
