/*
 * Turns the text of a crash's frames file into readable lines in one pass: parse the addresses,
 * parse the memory map, open the mapped files, then print. Mappings are grouped into modules by
 * device, inode and path, and each module's base serves both the printed offset and the symbol
 * lookup. The libdwfl session must have finished reporting modules before names are looked up, and
 * it owns the module handles until the function returns. A malformed address rejects the whole
 * input, while an unusable map line is just skipped.
 */
#include "kit/HalvexCrashBacktrace.h"

#include <charconv>
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace halvex {

namespace {

// Matches the crash handler's own frame limit; a longer list is refused, not cut short.
constexpr std::size_t largestFrameCount = 64;

struct Mapping {
    std::uint64_t start = 0, end = 0, offset = 0;
    unsigned int major = 0, minor = 0;
    std::uint64_t inode = 0;
    std::string path;
};

// Succeeds only when the whole text is one number that fits the type: in base 16 "1f" gives 31,
// while "1g", an empty field or an overflowing value fails.
template <typename Number> bool parseNumber(std::string_view text, Number& value, int base) {
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// The next field separated by blanks; text keeps what follows.
std::string_view nextField(std::string_view& text) {
    const std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
        // Emptying the text makes later calls return empty fields too, so a truncated map line
        // fails in parseNumber.
        text = {};
        return {};
    }
    text.remove_prefix(begin);
    const std::size_t end = std::min(text.find(' '), text.size());
    std::string_view field = text.substr(0, end);
    text.remove_prefix(end);
    return field;
}

// "start-end perms offset major:minor inode   path"; only mappings of files.
std::optional<Mapping> parseMapping(std::string_view line) {
    Mapping mapping;
    std::string_view range = nextField(line);
    nextField(line); // permissions
    std::string_view offset = nextField(line), device = nextField(line), inode = nextField(line);
    const std::size_t dash = range.find('-'), colon = device.find(':');
    if (dash == std::string_view::npos || colon == std::string_view::npos ||
        !parseNumber(range.substr(0, dash), mapping.start, 16) ||
        !parseNumber(range.substr(dash + 1), mapping.end, 16) ||
        !parseNumber(offset, mapping.offset, 16) ||
        !parseNumber(device.substr(0, colon), mapping.major, 16) ||
        !parseNumber(device.substr(colon + 1), mapping.minor, 16) ||
        !parseNumber(inode, mapping.inode, 10))
        return std::nullopt;
    // The path is the rest of the line rather than a field, because file names may contain blanks.
    // Entries such as [stack] and anonymous memory have no leading slash and are dropped.
    const std::size_t path = line.find_first_not_of(' ');
    if (path == std::string_view::npos || line[path] != '/' || mapping.inode == 0)
        return std::nullopt;
    mapping.path = std::string(line.substr(path));
    return mapping;
}

// One mapped file: where it was placed and whether it is still on disk.
struct Module {
    std::uint64_t base = 0;
    // The mapping that gave the lowest base; its path, device and inode identify the file to open.
    Mapping first;
    Dwfl_Module* symbols = nullptr;
};

std::string baseName(const std::string& path) {
    // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

std::string demangled(const char* name) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free as the deleter. Names that are
    // not mangled, such as those of C functions, fail there and are returned unchanged.
    std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

char hexDigit(unsigned value) {
    return "0123456789abcdef"[value & 0xF];
}

std::string hexText(std::uint64_t value) {
    std::string text;
    // The body runs at least once so that zero becomes "0x0" instead of a bare prefix.
    do {
        text.insert(text.begin(), hexDigit(static_cast<unsigned>(value)));
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

struct DwflDeleter {
    void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};

// Reads symbols from the file only while it is the one that was mapped: the
// descriptor's device and inode are checked, then handed to libdw.
Dwfl_Module* reportModule(Dwfl* dwfl, const Module& module) {
    const int descriptor = ::open(module.first.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    // The open descriptor is examined, not the path, so replacing the file at that path afterwards
    // cannot change which file is read.
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        major(status.st_dev) != module.first.major || minor(status.st_dev) != module.first.minor ||
        status.st_ino != module.first.inode) {
        ::close(descriptor);
        return nullptr;
    }
    Dwfl_Module* reported =
        dwfl_report_elf(dwfl, baseName(module.first.path).c_str(), module.first.path.c_str(),
                        descriptor, module.base, false);
    // libdwfl takes over the descriptor only on success; after a failure it is still ours to
    // close.
    if (!reported)
        ::close(descriptor);
    return reported;
}

} // namespace

std::optional<std::string> symbolizedBacktrace(std::string_view frames) {
    const std::size_t split = frames.find("\n\n");
    // With no frames recorded the text begins with the empty line itself, so the address list ends
    // at 0 and the map starts at 1. Otherwise the first "\n" of the pair ends the last address and
    // the map starts two characters after the split.
    const std::size_t addressesEnd = frames.starts_with("\n") ? 0 : split;
    if (addressesEnd == std::string_view::npos)
        return std::nullopt;
    std::vector<std::uint64_t> addresses;
    std::string_view list = frames.substr(0, addressesEnd);
    while (!list.empty()) {
        const std::size_t end = std::min(list.find('\n'), list.size());
        std::uint64_t address = 0;
        // Sixteen hexadecimal digits fill 64 bits. The count is tested before adding, so the 64th
        // address is accepted and a 65th rejects the input.
        if (end > 16 || !parseNumber(list.substr(0, end), address, 16) ||
            addresses.size() == largestFrameCount)
            return std::nullopt;
        addresses.push_back(address);
        // The last line may lack its line feed; the minimum keeps the removal within the text.
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    std::string_view maps = frames.substr(addressesEnd + (addressesEnd == 0 ? 1 : 2));

    std::vector<Mapping> mappings;
    // Keyed by the mapping's file identity and path.
    std::map<std::tuple<unsigned, unsigned, std::uint64_t, std::string>, Module> modules;
    while (!maps.empty()) {
        const std::size_t end = std::min(maps.find('\n'), maps.size());
        if (std::optional<Mapping> mapping = parseMapping(maps.substr(0, end))) {
            auto key = std::tuple(mapping->major, mapping->minor, mapping->inode, mapping->path);
            auto [entry, added] = modules.try_emplace(key);
            // The module's base is where its file offset 0 would sit.
            const std::uint64_t base = mapping->start - mapping->offset;
            // Segments of one file can give different bases, so the lowest is kept. For example,
            // start 0x401000 at offset 0x1000 gives 0x400000, and start 0x404000 at offset 0x3000
            // gives 0x401000; the base is 0x400000.
            if (added || base < entry->second.base) {
                entry->second.base = base;
                entry->second.first = *mapping;
            }
            // Moved only now, since the key and the module's copy above still need the path.
            mappings.push_back(std::move(*mapping));
        }
        maps.remove_prefix(std::min(end + 1, maps.size()));
    }

    // Static because the session keeps a pointer to this table instead of copying it.
    static const Dwfl_Callbacks callbacks = {
        .find_elf = dwfl_linux_proc_find_elf,
        .find_debuginfo = dwfl_standard_find_debuginfo,
        .section_address = nullptr,
        .debuginfo_path = nullptr,
    };
    std::unique_ptr<Dwfl, DwflDeleter> dwfl(dwfl_begin(&callbacks));
    // If no session can be made, every symbols pointer stays null and the lines carry offsets
    // only.
    if (dwfl) {
        dwfl_report_begin(dwfl.get());
        for (auto& [key, module] : modules)
            module.symbols = reportModule(dwfl.get(), module);
        dwfl_report_end(dwfl.get(), nullptr, nullptr);
    }

    std::string text;
    for (std::size_t index = 0; index < addresses.size(); ++index) {
        const std::uint64_t address = addresses[index];
        text += std::to_string(index) + "  ";
        const Mapping* mapping = nullptr;
        for (const Mapping& candidate : mappings)
            if (address >= candidate.start && address < candidate.end)
                mapping = &candidate;
        // An address outside every file mapping, such as generated code, is printed as the
        // absolute value.
        if (!mapping) {
            text += hexText(address) + "\n";
            continue;
        }
        // The lookup cannot miss: each stored mapping was entered in modules under this same key.
        const Module& module =
            modules.at(std::tuple(mapping->major, mapping->minor, mapping->inode, mapping->path));
        text += baseName(mapping->path) + " + " + hexText(address - module.base);
        // A return address points after its call; the call is what ran.
        const std::uint64_t lookup = index == 0 ? address : address - 1;
        if (module.symbols)
            if (const char* name = dwfl_module_addrname(module.symbols, lookup))
                text += "  " + demangled(name);
        text += "\n";
    }
    // An empty address list yields an empty string, which differs from the nullopt for malformed
    // input.
    return text;
}

} // namespace halvex
