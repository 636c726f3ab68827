#include "Gbk.h"
#include "TempDir.h"
#include "Text.h"

#include <QProcess>
#include <QThread>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

namespace lanzhou::test {
namespace {

// The program itself: a termination signal closes it like its close button (exit code 0, not
// death by the signal), through the exit path that flushes queued appends, with its files
// as it left them and no temporary file behind.
TEST(ProcessTest, TerminationSignalClosesLikeTheCloseButton) {
    for (const int signal : {SIGTERM, SIGINT}) {
        TempDir dir;
        std::filesystem::create_directory(dir.file("data"));
        LineList configuration{"2", "1000", "note"};
        for (int n = 1; n <= 20; ++n)
            configuration.push_back("c" + IntToText(n));
        writeFileBytes(dir.file("data/tarnis.txt"), JoinLines(configuration));
        writeFileBytes(dir.file("data/zz-1.txt"), gbk("苹果\r\n"));
        // The result file is missing: the program creates it at the end of its start-up.

        QProcess program;
        program.setWorkingDirectory(QString::fromStdString(dir.path()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(LANZHOU_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        // A signal before the handler exists would simply kill it: wait for the start-up.
        for (int i = 0; i < 1000 && !fileExists(dir.file("data/jg-1.txt")); ++i)
            QThread::msleep(20);
        ASSERT_TRUE(fileExists(dir.file("data/jg-1.txt")));
        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(10000)) << signal;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(program.exitCode(), 0) << signal;
        EXPECT_EQ(readFileBytes(dir.file("data/zz-1.txt")), gbk("苹果\r\n"));
        EXPECT_EQ(readFileBytes(dir.file("data/jg-1.txt")), "");
        EXPECT_EQ(readFileBytes(dir.file("data/tarnis.txt")), JoinLines(configuration));
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("data")))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
                << entry.path();
    }
}

} // namespace
} // namespace lanzhou::test
