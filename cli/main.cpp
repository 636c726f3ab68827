// lanzhou-cli: crawls, refinements and exports from the command line.
#include "Cli.h"

#include <clocale>

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    return lanzhou::cli::RunCli(argc, argv);
}
