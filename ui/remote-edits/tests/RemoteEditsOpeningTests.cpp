#include "ui/remote-edits/tests/RemoteEditsTesting.h"

namespace tervalane::testing {
namespace {} // namespace
} // namespace tervalane::testing
