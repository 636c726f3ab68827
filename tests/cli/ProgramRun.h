#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lanzhou::test {

/// What a finished run of the program gave.
struct ProgramResult {
    /// The exit status, or 128 + the signal that ended it.
    int status = -1;
    std::string out;
    std::string err;
};

/// Runs lanzhou-cli with `arguments`, `input` on standard input and `environment` added to its
/// own, in `folder`, with the descriptors in `closed` (0 to 2) closed; waits for it to end.
ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& input = {},
                         const std::map<std::string, std::string>& environment = {},
                         const std::string& folder = {}, const std::vector<int>& closed = {});

/// Starts lanzhou-cli like `runProgram` without waiting; standard output and error go to files
/// `outPath` and `errPath`.
pid_t startProgram(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment,
                   const std::string& outPath, const std::string& errPath);

/// Runs `program` (looked up on PATH) with `arguments` and `environment` added to its own; waits
/// for it to end. LANZHOU_CLI in its environment names the lanzhou-cli under test.
ProgramResult runCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment = {});

/// Waits for a started program; its exit status, or 128 + the signal that ended it.
int waitProgram(pid_t pid);

} // namespace lanzhou::test
