/*
 * Runs the CLI binary at LANZHOU_CLI_PROGRAM, or any command found on PATH, as a child process
 * with its standard streams sent to files, then collects its exit status and output. runProgram
 * and runCommand fork, redirect in the child and exec, while the parent waits and then reads the
 * output files from a temporary folder. startProgram only forks, so its caller must pass the pid
 * to waitProgram. A child that fails during setup exits with its own code: 125 when chdir fails,
 * 126 when a redirect fails, 127 when exec fails.
 */
#include "ProgramRun.h"

#include "TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lanzhou::test {

namespace {

// The given variables are set over the inherited ones before exec, so they replace any value of
// the same name; argv[0] is the binary's path, and reaching _exit means execv failed.
[[noreturn]] void execProgram(const std::vector<std::string>& arguments,
                              const std::map<std::string, std::string>& environment) {
    for (const auto& [name, value] : environment)
        ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(LANZHOU_CLI_PROGRAM));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(LANZHOU_CLI_PROGRAM, argv.data());
    ::_exit(127);
}

// A failed open ends the child with 126, which keeps it apart from an exec failure (127).
void redirect(const std::string& path, int target, int flags) {
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0)
        ::_exit(126);
    ::dup2(fd, target);
    ::close(fd);
}

} // namespace

// Returns at once with the child's pid, or -1 if fork fails; the output files are truncated, not
// appended to.
pid_t startProgram(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment,
                   const std::string& outPath, const std::string& errPath) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        redirect("/dev/null", STDIN_FILENO, O_RDONLY);
        redirect(outPath, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(errPath, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        execProgram(arguments, environment);
    }
    return pid;
}

int waitProgram(pid_t pid) {
    int status = 0;
    // A wait cut short by a signal is retried, and any other error gives -1.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A child killed by a signal reports 128 plus the signal number, e.g. SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& input,
                         const std::map<std::string, std::string>& environment,
                         const std::string& folder, const std::vector<int>& closed) {
    TempDir io;
    // The input is written before fork so the child reads it whole as stdin.
    writeFileBytes(io.file("in"), input);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(125);
        redirect(io.file("in"), STDIN_FILENO, O_RDONLY);
        redirect(io.file("out"), STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(io.file("err"), STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        // These descriptors are closed after the redirects, so a test can take a standard stream
        // away from the program.
        for (const int fd : closed)
            ::close(fd);
        execProgram(arguments, environment);
    }
    ProgramResult result;
    // The files are read only after the child has exited, so they hold all of its output.
    result.status = waitProgram(pid);
    result.out = readFileBytes(io.file("out"));
    result.err = readFileBytes(io.file("err"));
    return result;
}

ProgramResult runCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment) {
    TempDir io;
    const pid_t pid = ::fork();
    if (pid == 0) {
        redirect("/dev/null", STDIN_FILENO, O_RDONLY);
        redirect(io.file("out"), STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(io.file("err"), STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        ::setenv("LANZHOU_CLI", LANZHOU_CLI_PROGRAM, 1);
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    ProgramResult result;
    result.status = waitProgram(pid);
    result.out = readFileBytes(io.file("out"));
    result.err = readFileBytes(io.file("err"));
    return result;
}

} // namespace lanzhou::test
