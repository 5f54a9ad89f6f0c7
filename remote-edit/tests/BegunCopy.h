#pragma once

#include "CopyOnDisk.h"
#include "LinkedDataHome.h"
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditFile.h"
#include "store/SiteStore.h"
#include "testing/ServerConnection.h"
#include "testing/TemporaryFolder.h"
#include "transport/CancellationToken.h"
#include "transport/CurlTransport.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace tervalane::testing {

inline auto* const linkedDataHome = ::testing::AddGlobalTestEnvironment(new LinkedDataHome);

// The file's proof as it is now.
inline RemoteEdit::LocalFileProof proofOf(const RemoteEdit& edit,
                                          const RemoteEdit::LocalLocation& location) {
    const RemoteEditFile file(edit.localURL(location));
    return {location, file.identity(), file.size(), file.digest(*CancellationToken::make())};
}

// Working copies opened the way the application opens them: RemoteEdit::begin
// downloads the server file from one OpenSSH server shared by the suite, into
// a workspace store of its own, so no copy is ever reused.
class BegunCopy : public ::testing::Test {
protected:
    static void SetUpTestSuite() { site = std::make_unique<ServerConnection>(Server::openSsh); }
    static void TearDownTestSuite() { site.reset(); }

    RemoteEdit begin(const std::string& bytes, const std::string& name = "report.txt") {
        writeTextFile(site->server().rootFile(name), bytes);
        workspace_ = std::make_unique<TemporaryFolder>();
        store_ = std::make_unique<SiteStore>(workspace_->path());
        const auto token = CancellationToken::make();
        for (const RemoteEntry& entry :
             CurlTransport().list(site->parent(), site->connection(), *token))
            if (entry.name() == name)
                return RemoteEdit::begin(entry, site->parent(), site->connection(), *store_, *token,
                                         Uuid::random(), false)
                    .edit;
        throw std::runtime_error(name + " is not listed");
    }

    // The store of the copy begun last.
    SiteStore& store() { return *store_; }
    // Its workspace folder.
    const std::string& workspace() const { return workspace_->path(); }
    // Closes the store, giving its lock back, so another process can open it.
    void closeStore() { store_.reset(); }
    // A fresh store on the same workspace folder, as after a restart.
    SiteStore& reopenStore() {
        store_ = std::make_unique<SiteStore>(workspace_->path());
        return *store_;
    }

    static inline std::unique_ptr<ServerConnection> site;

private:
    std::unique_ptr<TemporaryFolder> workspace_;
    std::unique_ptr<SiteStore> store_;
};

} // namespace tervalane::testing
