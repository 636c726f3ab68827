#include "Fetch.h"
#include "Source.h"

#include "StandinServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lanzhou {
namespace {

// The stand-in program started with `arguments`, reached as the environment's proxy.
class StandinProgram {
public:
    explicit StandinProgram(std::vector<std::string> arguments) {
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{const_cast<char*>(LANZHOU_STANDIN_PROGRAM)};
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(LANZHOU_STANDIN_PROGRAM, argv.data());
            _exit(127);
        }
        close(out[1]);
        m_stream = fdopen(out[0], "r");
    }
    ~StandinProgram() {
        if (m_pid > 0 && !m_stopped)
            stop();
        if (m_stream != nullptr)
            fclose(m_stream);
        unsetenv("http_proxy");
    }

    /// Reads the first line and makes the port the environment's proxy; false when it is not
    /// the expected line.
    bool useAsProxy() {
        char line[128] = {};
        if (m_stream == nullptr || fgets(line, sizeof line, m_stream) == nullptr)
            return false;
        std::cmatch match;
        if (!std::regex_match(line, match, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)\n")))
            return false;
        setenv("http_proxy", ("http://127.0.0.1:" + match[1].str()).c_str(), 1);
        unsetenv("no_proxy");
        return true;
    }
    /// Sends SIGTERM and returns the wait status.
    int stop() {
        m_stopped = true;
        kill(m_pid, SIGTERM);
        int status = -1;
        waitpid(m_pid, &status, 0);
        return status;
    }

private:
    pid_t m_pid = -1;
    FILE* m_stream = nullptr;
    bool m_stopped = false;
};

// The program as the run script starts it: first line names the port, the crawl reaches it as
// its proxy, and SIGTERM ends it cleanly.
TEST(StandinProgramTest, ServesThroughTheProxyAndStopsOnTerm) {
    StandinProgram program({"--port", "0"});
    ASSERT_TRUE(program.useAsProxy());
    const RelatedKeywords found = fetchRelatedKeywords("abc");
    EXPECT_EQ(found, (RelatedKeywords{true, JoinLines(standin::RelatedTo("abc"))}));
    const int status = program.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Told to, it answers the first requests with a status and Retry-After, then serves again.
TEST(StandinProgramTest, AnswersScriptedFailuresFirst) {
    StandinProgram program({"--fail-status", "429", "--fail-first", "2", "--retry-after", "3"});
    ASSERT_TRUE(program.useAsProxy());
    std::string error;
    const auto suggest = MakeSource("suggest:http://standin/suggest/xssi?q={searchTerms}", &error);
    ASSERT_NE(suggest, nullptr) << error;
    for (const auto& source : {suggest, RelatedSource()}) {
        const FetchResult busy = source->fetch("k", HttpSettings{});
        EXPECT_EQ(busy.status, 429) << source->given();
        EXPECT_EQ(busy.retryAfterSeconds, 3) << source->given();
    }
    const FetchResult served = suggest->fetch("k", HttpSettings{});
    EXPECT_EQ(served.failure, FetchResult::Failure::None);
    EXPECT_EQ(served.related, (RelatedKeywords{true, JoinLines(standin::RelatedTo("k"))}));
}

TEST(StandinProgramTest, RefusesBadOptions) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--fail-status", "abc"},
          {"--fail-status", "42"},
          {"--fail-first", "-1"},
          {"--port", "70000"},
          {"--retry-after"},
          {"--bogus"}}) {
        StandinProgram program(arguments);
        EXPECT_FALSE(program.useAsProxy()) << arguments[0];
        // It has ended by itself with status 2; the stop finds it gone.
        const int status = program.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << arguments[0];
    }
}

} // namespace
} // namespace lanzhou
