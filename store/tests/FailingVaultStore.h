#pragma once

#include "FailingSecretStore.h"
#include "RawDatabase.h"
#include "store/SiteStore.h"
#include "testing/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <memory>

namespace tervalane::testing {

// A store in a fresh folder whose passwords go to a keyring that fails on
// command, with a second connection that reads its database as stored.
class FailingVaultStore : public ::testing::Test {
protected:
    void SetUp() override { raw = std::make_unique<RawDatabase>(store.databaseIdentity()); }

    // A second connection's read transaction keeps the store's COMMIT from
    // taking its lock, so the COMMIT fails once the busy timeout has passed.
    void blockCommits() {
        raw->execute("BEGIN");
        raw->rows();
    }

    TemporaryFolder folder;
    std::shared_ptr<FailingSecretStore> vault = std::make_shared<FailingSecretStore>();
    SiteStore store{folder.path(), vault};
    std::unique_ptr<RawDatabase> raw;
};

} // namespace tervalane::testing
