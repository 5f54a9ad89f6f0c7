/*
 * Turns a recommendation into a file path and then into a decoded picture, and remembers the
 * outcome whether or not it succeeded. image() settles which folder applies, makes a cache key
 * from it and the picture's name, and calls resourceURL() and decodes only when the key is new.
 * Kit pictures must yield checked bytes first, while others are read by Qt straight from the file.
 */
#include "kit/ui/HalvexRecommendationArtwork.h"

#include "kit/HalvexDiagnostics.h"
#include "kit/HalvexRecommendationPNG.h"
#include "kit/HalvexRecommendationResources.h"

#include <map>
#include <set>
#include <system_error>

namespace halvex {

namespace {

namespace fs = std::filesystem;

bool isFile(const fs::path& path) {
    // With an error_code the query does not throw for a path that cannot be examined; it returns
    // false, which counts as no file.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

struct Cache {
    // None: looked for and unavailable.
    std::map<std::string, std::optional<QImage>> images;
    // Kept apart from the images, so emptying the cache does not cause the same missing picture to
    // be logged again.
    std::set<std::string> reportedMissing;
};

Cache& cache() {
    static Cache shared;
    return shared;
}

} // namespace

const std::optional<fs::path>& HalvexRecommendationArtwork::applicationBundle() {
    static const std::optional<fs::path> found = [] {
        std::error_code error;
        // The link resolves to the running executable, and two parents up is the install prefix:
        // /usr/bin/app leads to /usr/share/tervalane.
        const fs::path executable = fs::canonical("/proc/self/exe", error);
        if (error)
            return std::optional<fs::path>();
        return std::optional<fs::path>(executable.parent_path().parent_path() / "share" /
                                       "tervalane");
    }();
    return found;
}

std::optional<fs::path>
HalvexRecommendationArtwork::resourceURL(const HalvexRecommendation& recommendation,
                                         const std::optional<fs::path>& bundle) {
    const std::string& name = recommendation.imageResourceName();
    // A bundle given by the caller wins even for a recommendation marked for the kit; its picture
    // is then searched for like a custom one, without the Recommendations folder.
    if (!bundle && recommendation.artworkBundle() == HalvexRecommendationArtworkBundle::halvexKit) {
        const auto& kit = HalvexRecommendationResources::bundle();
        if (!kit)
            return std::nullopt;
        const fs::path file = *kit / "Recommendations" / (name + ".png");
        return isFile(file) ? std::optional(file) : std::nullopt;
    }
    const auto& searched = bundle ? bundle : applicationBundle();
    if (!searched)
        return std::nullopt;
    // A name that already has an extension is tried only as it stands. A name such as "logo.v2"
    // counts as having one, so no suffix is added to it.
    if (fs::path(name).has_extension()) {
        const fs::path file = *searched / name;
        return isFile(file) ? std::optional(file) : std::nullopt;
    }
    // The order decides between several formats: if both logo.png and logo.jpg exist, the PNG is
    // taken.
    for (const char* extension : {"png", "pdf", "icns", "jpg", "jpeg", "tiff", "tif", "heic"}) {
        const fs::path file = *searched / (name + "." + extension);
        if (isFile(file))
            return file;
    }
    return std::nullopt;
}

std::optional<QImage> HalvexRecommendationArtwork::image(const HalvexRecommendation& recommendation,
                                                         const std::optional<fs::path>& bundle) {
    const bool fromKit =
        !bundle && recommendation.artworkBundle() == HalvexRecommendationArtworkBundle::halvexKit;
    const auto& searched =
        bundle ? bundle : (fromKit ? HalvexRecommendationResources::bundle() : applicationBundle());
    // The folder and the kind of source are part of the key, so equal names from different bundles
    // do not share an entry.
    const std::string key = (searched ? searched->string() : "missing-package-bundle") +
                            (fromKit ? "|Recommendations|" : "|custom|") +
                            recommendation.imageResourceName();
    Cache& shared = cache();
    if (const auto cached = shared.images.find(key); cached != shared.images.end())
        return cached->second;

    QImage picture;
    if (const auto file = resourceURL(recommendation, bundle)) {
        if (fromKit) {
            if (const auto bytes = HalvexRecommendationPNG::checkedBytes(*file))
                picture = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()),
                                           int(bytes->size()), "PNG");
        } else {
            picture = QImage(QString::fromStdString(file->string()));
        }
    }
    // Stays empty when the file is missing, fails the check or cannot be decoded; the empty entry
    // is cached too, which saves repeating the search.
    std::optional<QImage> entry;
    if (!picture.isNull() && picture.width() > 0 && picture.height() > 0)
        entry = picture;
    else if (shared.reportedMissing.insert(key).second)
        HalvexDiagnostics::shared().record(
            "A bundled Halvex recommendation image is unavailable: " +
            recommendation.imageResourceName() + ".");
    // Clearing comes before storing, so the new entry survives: with 64 keys held, the next one
    // leaves a cache of one.
    if (shared.images.size() >= cacheLimit)
        shared.images.clear();
    shared.images.emplace(key, entry);
    return entry;
}

} // namespace halvex
