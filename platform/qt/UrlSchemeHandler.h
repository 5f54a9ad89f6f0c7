#pragma once

#include <QString>
#include <optional>

namespace tervalane::platform {

// Makes this executable the handler of a private URL scheme for the user: a
// hidden desktop entry in $XDG_DATA_HOME/applications that starts it as
// "<executable> --sign-in-callback <url>", made the default application for
// x-scheme-handler/<scheme> in $XDG_CONFIG_HOME/mimeapps.list. Other lines
// of that file are kept as they are. Both files are replaced atomically.
// False when either cannot be written.
bool registerUrlSchemeHandler(const QString& scheme);

// The desktop entry's file name for the scheme, its content for an
// executable, and the mimeapps.list text with the scheme's default set.
QString urlSchemeHandlerEntryName(const QString& scheme);
// Nothing when the executable path cannot appear in an Exec line.
std::optional<QString> urlSchemeHandlerEntry(const QString& scheme, const QString& executable);
QString withDefaultHandler(const QString& mimeApps, const QString& scheme,
                           const QString& entryName);

inline constexpr const char* signInCallbackOption = "--sign-in-callback";

} // namespace tervalane::platform
