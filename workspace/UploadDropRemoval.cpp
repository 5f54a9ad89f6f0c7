/*
 * Accepts a path by rebuilding it: the last component is parsed as a UUID, the drop folder's path
 * is composed again from that UUID, and the folder is handed to a pool thread for removal when
 * both paths are equal.
 */
#include "workspace/UploadDropRemoval.h"

#include "platform/ApplicationSupportFolder.h"
#include "platform/StandardizedPath.h"
#include "transfer/core/DropInbox.h"

#include <QThreadPool>
#include <optional>

namespace tervalane {

namespace {

// The drop folder's UUID when root is exactly one of ours.
std::optional<Uuid> dropFolder(const std::string& root) {
    if (!root.starts_with('/'))
        return std::nullopt;
    const std::string standardized = platform::standardizedPath(root);
    std::optional<Uuid> drop =
        Uuid::parse(std::string_view(standardized).substr(standardized.rfind('/') + 1));
    // A folder named by a UUID but lying elsewhere fails this comparison, as does a path below a
    // drop folder.
    if (!drop || standardized != platform::standardizedPath(platform::applicationSupportFolder() +
                                                            "/Tervalane/Drops/" + drop->text()))
        return std::nullopt;
    return drop;
}

} // namespace

void removeDropInbox(const std::string& root) {
    const std::optional<Uuid> drop = dropFolder(root);
    if (!drop)
        return;
    QThreadPool::globalInstance()->start([drop = *drop] { DropInbox::removeDropFolder(drop); });
}

} // namespace tervalane
