#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>

class QLocalServer;

namespace tervalane::platform {

// "$XDG_RUNTIME_DIR/<name>", or nothing when the variable is unset, not
// absolute, or names a folder that is not the user's own with mode 0700:
// only processes of the same user may reach a socket there.
std::optional<QString> userRuntimeSocketPath(const QString& name);

// Listens on the socket at path, taking over a socket file no live server
// answers on any longer; false while another server holds it.
bool listenReplacingStale(QLocalServer& server, const QString& path);

// The user running the process at the other end of a connected local socket.
std::optional<uid_t> socketPeerUser(qintptr descriptor);

} // namespace tervalane::platform
