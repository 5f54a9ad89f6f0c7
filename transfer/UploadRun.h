#pragma once

#include "platform/FileDescriptor.h"
#include "transfer/core/StageListing.h"
#include "transfer/core/UploadBatch.h"
#include "transport/CurlTransport.h"

#include <map>
#include <string>
#include <vector>

namespace tervalane {

// One run of UploadBatch::resume: the batch copy every save writes, the
// items by number, and the server folder standing for each folder item.
class UploadRun {
public:
    UploadRun(const UploadBatch& batch, const Connection& connection, SiteStore& store,
              CancellationToken& token, const UploadBatch::Update& update,
              const std::function<void()>& saved);

    void execute();

    // The local item below root, opened one component at a time without
    // following a link; no components give root itself.
    static platform::FileDescriptor
    openSource(const std::string& root, const std::vector<std::string>& components, bool directory);
    // changedSource unless fstat works and, with an identity, the descriptor
    // is still that file (device, inode, change time).
    static void checkSource(int fd, const std::optional<FileIdentity>& identity);

private:
    using Item = UploadBatch::Item;

    void startChecks();
    void visit(Item& item);
    // Whether the folder item's server folder, `name` in `above`, is still a
    // folder and, where it was identified, the same one.
    bool isStillFolder(const Item& folder, const RemotePath& above, const std::string& name) const;
    // The name the item goes under in `parent`, or none once it was saved as
    // skipped; `listed` keeps the listing (with hidden names) it was chosen
    // from, when it took one.
    std::optional<std::string> chooseName(Item& item, const RemotePath& parent,
                                          std::optional<StageListing>& listed);
    // Over FTP, another entry's name equal to name but for case (after NFC).
    bool takenInAnotherCase(const std::vector<RemoteEntry>& listing, const std::string& name) const;
    bool replacementPermitted(const Item& item, int fd, const RemotePath& target);
    void skipCounted(Item& item);
    void complete();
    [[noreturn]] void stop(std::exception_ptr failure);

    // The transfer of one announced item.
    void transferFolder(Item& item, const RemotePath& parent, const RemotePath& target);
    void transferFile(Item& item, const RemotePath& parent, const RemotePath& target, int fd,
                      const std::optional<StageListing>& listed);
    void transferReplacement(Item& item, const RemotePath& parent, const RemotePath& target,
                             int fd);
    void clearFinishedReplacement(const Item& item);
    void save(const Item& item);
    void setStep(std::string text);
    std::vector<RemoteEntry> list(const RemotePath& folder) const;

    UploadBatch batch_;
    const Connection& connection_;
    SiteStore& store_;
    CancellationToken& token_;
    const UploadBatch::Update& update_;
    const std::function<void()>& saved_;
    const CurlTransport transport_{};
    std::string root_;
    RemotePath destination_;
    std::vector<Item> items_;
    std::map<std::int64_t, RemotePath> folders_;
};

// "/" and the components joined by "/".
std::string displayPath(const RemotePath& path);

} // namespace tervalane
