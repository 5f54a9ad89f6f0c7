#include "ui/browser/BrowserFileOperations.h"

namespace tervalane {

namespace {

// The stand-in until the file-operation work lands; replace it with the
// workspace's own members then.
class UnavailableFileOperations final : public BrowserFileOperations {
public:
    bool copy(const std::vector<FileRow>&, Pane) override { return false; }
    bool canPaste(Pane) override { return false; }
    bool paste(Pane) override { return false; }
    bool canDelete(const std::vector<FileRow>&, Pane) override { return false; }
    void requestDeletion(const std::vector<FileRow>&, Pane) override {}
    void renameInline(const BrowserRename&, const std::string&) override {}
};

} // namespace

BrowserFileOperations& BrowserFileOperations::unavailable() {
    static UnavailableFileOperations operations;
    return operations;
}

} // namespace tervalane
