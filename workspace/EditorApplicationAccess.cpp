/*
 * Produces checked handles on desktop editors, either from a path the user chose or from a saved
 * reference. Both ways end in checked(), the one place that creates a handle. Resolving looks the
 * application up again by ID, then compares the entry found with the stored one to decide whether
 * the saved copy needs renewing.
 */
#include "workspace/EditorApplicationAccess.h"

namespace tervalane {
namespace {

using Failure = EditorPreferencesFailure;

// Any difference in location, file identity or content counts as a change, so an entry edited in
// place is noticed as well.
bool sameEntry(const platform::DesktopApplicationReference& reference,
               const platform::DesktopApplication& application) {
    return reference.path == application.path && reference.device == application.device &&
           reference.inode == application.inode && reference.sha256 == application.sha256;
}

} // namespace

std::shared_ptr<const EditorApplicationAccess>
EditorApplicationAccess::checked(platform::DesktopApplication application) {
    if (!platform::opensFileAsArgument(application.entry))
        throw Failure(Failure::Case::invalidApplication);
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<const EditorApplicationAccess>(
        new EditorApplicationAccess(std::move(application)));
}

std::shared_ptr<const EditorApplicationAccess>
EditorApplicationAccess::selected(const std::string& path) {
    auto application = platform::desktopApplicationAt(path);
    if (!application)
        throw Failure(Failure::Case::invalidApplication);
    return checked(std::move(*application));
}

EditorApplication EditorApplicationAccess::savedApplication() const {
    EditorApplication saved{application_.id, platform::desktopApplicationName(application_),
                            platform::encodeApplicationReference(application_)};
    saved.validate();
    return saved;
}

EditorApplicationAccess::Resolution
EditorApplicationAccess::resolve(const EditorApplication& saved) {
    saved.validate();
    auto reference = platform::parseApplicationReference(saved.bookmark);
    // The ID is stored twice, in the saved editor and inside its reference; the two must agree
    // before either is used for the lookup.
    if (!reference || reference->id != saved.bundleIdentifier)
        throw Failure(Failure::Case::applicationUnavailable);
    auto found = platform::findDesktopApplication(reference->id);
    if (!found)
        throw Failure(Failure::Case::applicationUnavailable);
    std::shared_ptr<const EditorApplicationAccess> access;
    try {
        // Passes a copy, because the entry found is still compared below. A failed check is
        // reported as an unavailable application, since nobody is choosing one here.
        access = checked(*found);
    } catch (const Failure&) {
        throw Failure(Failure::Case::applicationUnavailable);
    }
    if (sameEntry(*reference, *found))
        return {{access, std::nullopt}, std::nullopt};
    // The entry moved to another folder or changed: still the same ID and
    // still usable, so the reference is renewed.
    try {
        return {{access, std::nullopt}, access->savedApplication()};
    } catch (const Failure& failure) {
        // Failing to renew does not block the launch: the handle is returned with a warning, and
        // no refreshed copy is offered for saving.
        return {
            {access, "The editor is available, but its saved location could not be renewed. Choose "
                     "it again in Settings > Editors before restarting Tervalane.\n\n" +
                         failure.description()},
            std::nullopt};
    }
}

} // namespace tervalane
