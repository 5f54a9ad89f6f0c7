#include "platform/MountTable.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane::platform {

namespace {

constexpr const char* mountinfoPath = "/proc/self/mountinfo";

std::string readAll(int descriptor) {
    std::string text;
    if (::lseek(descriptor, 0, SEEK_SET) != 0)
        return text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Whether the kernel marked a change since the last look (a failed look
// counts as one); the look itself clears the mark, so the text is read after
// it.
bool changed(int descriptor) {
    pollfd look{descriptor, POLLPRI, 0};
    int ready;
    do
        ready = ::poll(&look, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready != 0;
}

struct Table {
    std::mutex mutex;
    FileDescriptor file;
    pid_t process = 0;
    ino_t mountNamespace = 0;
    std::string text;
    std::uint64_t generation = 0;
};

} // namespace

MountTableReading currentMountTable() {
    static Table table;
    std::lock_guard lock(table.mutex);
    struct stat space;
    const bool known = ::stat("/proc/self/ns/mnt", &space) == 0;
    const pid_t process = ::getpid();
    if (!known || !table.file || table.process != process ||
        table.mountNamespace != space.st_ino) {
        // A forked child or another namespace has a table of its own; without
        // the namespace to tell, every call reads afresh.
        table.file = FileDescriptor(::open(mountinfoPath, O_RDONLY | O_CLOEXEC));
        table.process = known ? process : 0;
        table.mountNamespace = known ? space.st_ino : 0;
        table.text = table.file ? readAll(table.file.get()) : std::string();
        ++table.generation;
        if (!known)
            table.file = FileDescriptor();
    } else if (changed(table.file.get())) {
        table.text = readAll(table.file.get());
        ++table.generation;
    }
    return {table.text, table.generation};
}

} // namespace tervalane::platform
