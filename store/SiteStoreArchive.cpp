#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tervalane {

namespace {

constexpr std::size_t maximumArchiveBytes = 10'485'760;
constexpr std::size_t maximumArchiveSites = 10'000;
constexpr std::int64_t archiveVersion = 1;
// An archive nests four deep (archive, list, site, a site's list); far more is
// not an archive, and refusing it early bounds the decoder's time and memory.
constexpr int maximumArchiveDepth = 32;

[[noreturn]] void failRecord() {
    throw StoreFailure(StoreFailure::Case::invalidRecord);
}

[[noreturn]] void failFile(const char* call, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), std::string(call) + " " + path);
}

// At most one byte more than an archive may hold, so a larger file is told
// apart without reading all of it. Without waiting for a writer: a FIFO or a
// device in the archive's place is refused at once.
std::string readArchive(const std::string& path) {
    platform::FileDescriptor file(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file)
        failFile("open", path);
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        failFile("fstat", path);
    if (!S_ISREG(status.st_mode))
        failRecord();
    std::string text(maximumArchiveBytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t got = ::read(file.get(), text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failFile("read", path);
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled == 0 || filled > maximumArchiveBytes)
        failRecord();
    text.resize(filled);
    return text;
}

std::vector<SavedSite> decodedArchive(const std::string& text) {
    using Event = nlohmann::ordered_json::parse_event_t;
    const auto archive = nlohmann::ordered_json::parse(
        text, [](int depth, Event event, const nlohmann::ordered_json&) {
            if (depth >= maximumArchiveDepth &&
                (event == Event::object_start || event == Event::array_start))
                failRecord();
            return true;
        });
    const std::optional<std::int64_t> version = json::optionalInt64(archive, "version");
    const nlohmann::ordered_json* sites = json::member(archive, "sites");
    if (!version)
        json::fail("version", "an integer");
    if (!sites || !sites->is_array())
        json::fail("sites", "a list of sites");
    std::vector<SavedSite> decoded;
    for (const nlohmann::ordered_json& site : *sites)
        decoded.push_back(decodedSavedSite(site));
    if (*version != archiveVersion || decoded.size() > maximumArchiveSites)
        failRecord();
    return decoded;
}

} // namespace

void SiteStore::exportSites(const std::string& destination) {
    executor_.run([&] {
        // Sorted keys, so the same sites always give the same file.
        nlohmann::json exported = nlohmann::json::array();
        for (SavedSite site : sites()) {
            // An imported site goes back under the id its own workspace knows
            // it by. Pins are not carried: trust is established again there.
            site.id = site.originalID.value_or(site.id);
            site.originalID = std::nullopt;
            site.sshFingerprint = std::nullopt;
            exported.push_back(nlohmann::json(encodedSavedSite(site)));
        }
        const nlohmann::json archive = {{"version", archiveVersion}, {"sites", exported}};
        const std::string text = archive.dump(2);
        if (text.size() > maximumArchiveBytes)
            failRecord();
        platform::replaceFile(destination, text, 0644);
    });
}

std::size_t SiteStore::importSites(const std::string& source) {
    // Read and decoded before the store's executor: a file that is slow to
    // answer or to decode holds up no other work of the store.
    const std::vector<SavedSite> archived = decodedArchive(readArchive(source));
    return executor_.run([&] {
        std::set<Uuid> seen;
        for (const SavedSite& site : archived) {
            validate(site);
            if (!seen.insert(site.id).second)
                failRecord();
        }
        std::size_t added = 0;
        // One transaction from the known-id check to the last insert.
        inTransaction([&] {
            const std::vector<SavedSite> saved = sites();
            std::set<Uuid> known;
            for (const SavedSite& site : saved) {
                known.insert(site.id);
                known.insert(site.originalID.value_or(site.id));
            }
            std::vector<SavedSite> fresh;
            for (const SavedSite& site : archived)
                if (!known.contains(site.id))
                    fresh.push_back(site);
            if (saved.size() + fresh.size() > maximumSites)
                failRecord();
            for (SavedSite site : fresh) {
                site.originalID = site.id;
                site.id = Uuid::random();
                site.sshFingerprint = std::nullopt;
                put(recordKind::site, site.id.text(), bytesOf(encodedSavedSite(site).dump()));
            }
            added = fresh.size();
        });
        return added;
    });
}

} // namespace tervalane
