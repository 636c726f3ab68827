// lanzhou-cli: crawls, refinements and exports from the command line.
#include "Cli.h"

#include <cerrno>
#include <clocale>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A descriptor 0 to 2 closed at start would be taken by the next file opened (a state file
// would receive the results). /dev/null opened the wrong way round holds the place, so a read of
// a closed input or a write to a closed output still fails as it should.
void holdClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    holdClosedStandardDescriptors();
    std::setlocale(LC_CTYPE, "");
    return lanzhou::cli::RunCli(argc, argv);
}
