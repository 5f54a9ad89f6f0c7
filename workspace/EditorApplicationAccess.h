#pragma once

#include "platform/DesktopApplication.h"
#include "workspace/EditorPreferences.h"

#include <memory>
#include <optional>
#include <string>

namespace tervalane {

// A handle on one editor: the desktop entry as it was read and checked when
// the handle was made. Launching reads the entry again; no command is ever
// taken from a stored reference. Immutable, so it may cross threads.
class EditorApplicationAccess {
public:
    struct Resolution;

    const platform::DesktopApplication& application() const { return application_; }
    // The entry file, in place of the application bundle's URL.
    const std::string& url() const { return application_.path; }
    // Desktop entries need no security scope.
    bool scoped() const { return false; }

    // Blocking: the entry file the user chose. Throws invalidApplication
    // unless it lies in an application folder, is the entry its ID finds and
    // passes the application check.
    static std::shared_ptr<const EditorApplicationAccess> selected(const std::string& path);

    // Blocking: the editor to store, with a new reference.
    EditorApplication savedApplication() const;

    // Blocking: a saved editor looked up again by its ID. Throws the
    // validation failure, or applicationUnavailable when the ID is gone,
    // hidden, no longer passes the check or the reference names another ID.
    static Resolution resolve(const EditorApplication& saved);

private:
    explicit EditorApplicationAccess(platform::DesktopApplication application)
        : application_(std::move(application)) {}
    static std::shared_ptr<const EditorApplicationAccess> checked(platform::DesktopApplication);

    platform::DesktopApplication application_;
};

struct EditorLaunch {
    std::shared_ptr<const EditorApplicationAccess> access;
    // Shown to the user after the editor opened.
    std::optional<std::string> warning;
};

struct EditorApplicationAccess::Resolution {
    EditorLaunch launch;
    // A renewed copy of the saved editor when its entry moved or changed.
    std::optional<EditorApplication> refreshed;
};

} // namespace tervalane
