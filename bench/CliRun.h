#pragma once

#include <string>
#include <vector>

namespace lanzhou::bench {

/// How one run of lanzhou-cli went.
struct CliRun {
    /// Wall time from start to end.
    double seconds = 0;
    /// Peak resident memory of the program.
    long peakKb = 0;
    /// Exit status; -1 when it did not exit normally.
    int status = -1;
};

/// Runs lanzhou-cli with `arguments`, its requests through the proxy `proxy`, and standard output
/// and error thrown away; waits for it to end.
CliRun RunCli(const std::vector<std::string>& arguments, const std::string& proxy);

/// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadBytes(const std::string& path);

} // namespace lanzhou::bench
