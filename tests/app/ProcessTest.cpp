#include "Gbk.h"
#include "TempDir.h"
#include "Text.h"
#include "Version.h"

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

// The program with `arguments` in `folder`, offscreen.
void startProgram(QProcess& program, const std::string& folder, const QStringList& arguments) {
    program.setWorkingDirectory(QString::fromStdString(folder));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(LANZHOU_PROGRAM), arguments);
}

// --version and --help answer without a display; a bad option ends it before any window.
TEST(ProcessTest, AnswersOrRefusesItsOptions) {
    TempDir dir;
    const std::string version = std::string("lanzhou ") + kVersion + "\n";
    const struct {
        QStringList arguments;
        int exitCode;
        std::string outputStart;
        std::string errorStart;
    } cases[] = {
        {{"--version"}, 0, version, ""},
        {{"-platform", "offscreen", "--version"}, 0, version, ""},
        {{"--help"}, 0, "Usage: lanzhou [--data FOLDER] [--source NAME|suggest:TEMPLATE]\n", ""},
        {{"--bogus"}, 2, "", "lanzhou: unknown option --bogus\n"},
        {{"--data"}, 2, "", "lanzhou: --data needs a folder\n"},
        {{"--source", "yahoo"},
         2,
         "",
         "lanzhou: unknown source \"yahoo\"; valid sources: related, "},
        {{"--source=suggest:gopher://h/{searchTerms}"}, 2, "", "valid sources: related, google, "},
    };
    for (const auto& c : cases) {
        QProcess program;
        startProgram(program, dir.path(), c.arguments);
        ASSERT_TRUE(program.waitForFinished(10000)) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(program.exitCode(), c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(program.readAllStandardOutput().toStdString().starts_with(c.outputStart))
            << c.arguments.join(' ').toStdString();
        const std::string errors = program.readAllStandardError().toStdString();
        EXPECT_NE(errors.find(c.errorStart), std::string::npos) << errors;
    }
    EXPECT_FALSE(fileExists(dir.file("data")));
}

// --data makes a folder that does not exist yet and keeps the program's files there, not in
// the folder it was started from.
TEST(ProcessTest, DataOptionWorksInItsFolderCreatingIt) {
    TempDir dir;
    QProcess program;
    startProgram(program, dir.path(), {"--data", QString::fromStdString(dir.file("a b/lanzhou"))});
    ASSERT_TRUE(program.waitForStarted(10000));
    for (int i = 0; i < 1000 && !fileExists(dir.file("a b/lanzhou/data/jg-1.txt")); ++i)
        QThread::msleep(20);
    EXPECT_TRUE(fileExists(dir.file("a b/lanzhou/data/tarnis.txt")));
    EXPECT_TRUE(fileExists(dir.file("a b/lanzhou/data/jg-1.txt")));
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(fileExists(dir.file("data")));
}

} // namespace
} // namespace lanzhou::test
