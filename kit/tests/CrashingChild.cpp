#include "kit/tests/CrashingChild.h"

#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvex::testing {

ChildEnd runInChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0)
        _exit(body()); // no test-runner clean-up in the child
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return {};
    if (WIFSIGNALED(status))
        return {-1, WTERMSIG(status)};
    return {WEXITSTATUS(status), 0};
}

[[gnu::noinline]] void writeToAProtectedPage() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    _exit(99); // the handler returns to the write, which faults again
}

std::string fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

} // namespace halvex::testing
