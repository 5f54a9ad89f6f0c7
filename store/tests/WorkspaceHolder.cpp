// Opens the workspace in the folder given as the only argument, says "held" on
// standard output and waits to be killed.
#include "store/SiteStore.h"

#include <cstdio>
#include <exception>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    try {
        tervalane::SiteStore store(argv[1]);
        store.databaseIdentity();
        std::puts("held");
        std::fflush(stdout);
        for (;;)
            ::pause();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
