#pragma once

#include "platform/Bytes.h"
#include "platform/DesktopEntry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tervalane::platform {

// An application as the desktop's menus know it: a desktop entry file found
// in an XDG application folder under its desktop-file ID. Only entries found
// there count; a desktop file anywhere else (a download, say) is code that
// nobody installed, so it is never read as an application.
struct DesktopApplication {
    std::string id;   // the desktop-file ID, "org.example.Editor.desktop"
    std::string path; // the entry file, absolute
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    std::string sha256; // of the file's bytes, lower-case hex
    DesktopEntry entry;
};

// $XDG_DATA_HOME/applications (default ~/.local/share/applications), then
// each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share) with
// "/applications"; relative entries are ignored, as the XDG rules ask.
std::vector<std::string> applicationFolders();

// The entry that the desktop uses for this ID: the first folder that holds
// it wins, so an entry in a later folder is shadowed. Nothing when no folder
// holds it, or the file found cannot be read as a desktop entry.
std::optional<DesktopApplication> findDesktopApplication(const std::string& id);

// Every ID of the folders with the entry the desktop uses for it, in ID order.
std::vector<DesktopApplication> installedDesktopApplications();

// The application of an entry file the user chose, by path. Nothing unless the
// file lies in one of the folders and is the one its ID finds.
std::optional<DesktopApplication> desktopApplicationAt(const std::string& path);

// The name to show: Name for the locale (LC_ALL, LC_MESSAGES, LANG when
// locale is nothing), then Name, then the ID without ".desktop", then
// "Application".
std::string desktopApplicationName(const DesktopApplication& application,
                                   const std::optional<std::string>& locale = std::nullopt);

// Whether the entry can open one file safely: Type=Application, not Hidden,
// its TryExec found, not run in a terminal (a terminal's "-e" may join the
// arguments into a shell line), and an Exec whose file code (%f %F %u %U)
// stands as one whole argument.
bool opensFileAsArgument(const DesktopEntry& entry);

// The program and arguments that open filePath (absolute) with the entry:
// the file code's argument becomes filePath (%f, %F) or its file URI (%u,
// %U), so a name like "-x" is never read as an option; other codes are expanded or
// dropped as the desktop entry rules say. Nothing when the entry fails
// opensFileAsArgument().
std::optional<std::vector<std::string>> launchArguments(const DesktopApplication& application,
                                                        const std::string& filePath);

// Our reference to an application, stored in place of a bookmark: "TVAR1"
// and compact JSON of the ID and the entry file's path, identity and digest.
// No command is ever read from it: resolving looks the ID up again.
struct DesktopApplicationReference {
    std::string id;
    std::string path;
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    std::string sha256;
    friend bool operator==(const DesktopApplicationReference&,
                           const DesktopApplicationReference&) = default;
};

constexpr std::size_t largestApplicationReference = 65536;

Bytes encodeApplicationReference(const DesktopApplication& application);
// Nothing unless the bytes are exactly what encodeApplicationReference writes
// the shape of: the prefix, one JSON object with those five members of their
// types, at most largestApplicationReference bytes.
std::optional<DesktopApplicationReference> parseApplicationReference(const Bytes& bytes);

} // namespace tervalane::platform
