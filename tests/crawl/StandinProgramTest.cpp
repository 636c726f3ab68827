#include "Fetch.h"

#include "StandinServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace lanzhou {
namespace {

// The program as the run script starts it: first line names the port, the crawl reaches it as
// its proxy, and SIGTERM ends it cleanly.
TEST(StandinProgramTest, ServesThroughTheProxyAndStopsOnTerm) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(LANZHOU_STANDIN_PROGRAM, LANZHOU_STANDIN_PROGRAM, "--port", "0", nullptr);
        _exit(127);
    }
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[128] = {};
    ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
    std::cmatch match;
    ASSERT_TRUE(std::regex_match(line, match, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)\n")))
        << line;

    setenv("http_proxy", ("http://127.0.0.1:" + match[1].str()).c_str(), 1);
    unsetenv("no_proxy");
    const RelatedKeywords found = fetchRelatedKeywords("abc");
    unsetenv("http_proxy");
    EXPECT_EQ(found, (RelatedKeywords{true, JoinLines(standin::RelatedTo("abc"))}));

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fclose(stream);
}

} // namespace
} // namespace lanzhou
