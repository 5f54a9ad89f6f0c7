/*
 * Decides whether an update may be offered as a download and words the steps that follow it.
 * downloadURL hands the update's address on unchanged when the product's channel and the address
 * pass its checks, and otherwise gives nothing. installationInstructions chooses its text by the
 * file extension in the address.
 */
#include "kit/HalvexUpdatePresentationRules.h"

#include "kit/HalvexAnnouncementContent.h"
#include "platform/AsciiCase.h"
#include "platform/UrlParts.h"

namespace halvex {

std::optional<std::string> HalvexUpdatePresentationRules::downloadURL(const HalvexProduct& product,
                                                                      const HalvexUpdate& update) {
    if (product.distributionChannel != "retail" && product.distributionChannel != "development")
        return std::nullopt;
    if (!update.downloadURL)
        return std::nullopt;
    // Repeats the checks made when the feed is parsed, because HalvexUpdate is a plain struct and
    // its downloadURL can be set without going through the parser.
    const auto parts = tervalane::UrlParts::parseReference(*update.downloadURL);
    if (!parts || tervalane::ascii::lowercased(parts->scheme) != "https" || parts->host.empty() ||
        parts->percentEncodedUser || parts->percentEncodedPassword)
        return std::nullopt;
    if (update.comparisonPolicy == HalvexFeedPolicy::publicApp &&
        !HalvexAnnouncementContent::trustedURL(*update.downloadURL))
        return std::nullopt;
    return update.downloadURL;
}

std::string HalvexUpdatePresentationRules::installationInstructions(const std::string& productName,
                                                                    const std::string& source) {
    const auto parts = tervalane::UrlParts::parseReference(source);
    const std::string path = parts ? parts->percentEncodedPath : std::string();
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name. An address that does not parse leaves path and name empty and gets the general text.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    // Only the last suffix counts, in either case: "app-1.2.DEB" gives "deb". A name such as
    // ".zip", whose only dot comes first, has no extension and gets the general text.
    const std::string extension = dot == std::string::npos || dot == 0
                                      ? ""
                                      : tervalane::ascii::lowercased(name.substr(dot + 1));
    if (extension == "deb" || extension == "rpm")
        return "When the download finishes, open the installer and follow its instructions. "
               "Quit " +
               productName + " if asked, then reopen the updated app.";
    if (extension == "zip")
        return "When the download finishes, expand the archive, quit " + productName +
               ", and replace the current app with the downloaded copy. Then reopen it.";
    return "When the download finishes, open the file and follow its installation instructions. "
           "Quit " +
           productName + " before replacing the current app, then reopen it.";
}

} // namespace halvex
