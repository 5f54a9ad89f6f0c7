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

    // The store's COMMITs fail, after every statement of their transaction
    // ran, until allowCommits().
    void blockCommits() { store.refuseCommits(true); }
    void allowCommits() { store.refuseCommits(false); }

    TemporaryFolder folder;
    std::shared_ptr<FailingSecretStore> vault = std::make_shared<FailingSecretStore>();
    SiteStore store{folder.path(), vault};
    std::unique_ptr<RawDatabase> raw;
};

} // namespace tervalane::testing
