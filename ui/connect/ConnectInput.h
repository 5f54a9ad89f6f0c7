#pragma once

namespace tervalane {

// The connect sheet's text fields that can take the keyboard focus, in the
// order of the form.
enum class ConnectInput { host, port, username, password, startingDirectory, fingerprint };

} // namespace tervalane
