#pragma once

namespace lanzhou::cli {

/// The whole program: parses the command line and runs the command; returns the exit status.
int RunCli(int argc, char** argv);

} // namespace lanzhou::cli
