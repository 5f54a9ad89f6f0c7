#include "platform/DefaultApplicationOpener.h"

#include "platform/DetachedProcess.h"

namespace tervalane::platform {

bool openWithDefaultApplication(const std::string& absolutePath) {
    // A path beginning with "-" cannot arrive here: it is absolute.
    if (!absolutePath.starts_with('/'))
        return false;
    return startDetachedProcess({"xdg-open", absolutePath}) == 0;
}

} // namespace tervalane::platform
