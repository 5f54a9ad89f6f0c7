#pragma once

#include "ui/connect/ConnectSheetModel.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <memory>
#include <set>

namespace tervalane::testing {

// A connect sheet on a real root workspace over a temporary store.
class ConnectSheetTest : public WorkspaceTest {
protected:
    ConnectSheetTest() { start(); }

    // Every protocol but the ones named is offered.
    static ConnectSheetModel::Supports without(std::set<TransferProtocol::Case> missing) {
        return [missing](TransferProtocol transport) {
            return !missing.contains(transport.kind());
        };
    }
    static ConnectSheetModel::Supports everything() { return without({}); }

    ConnectSheetModel& open(ConnectSheetModel::Supports supports = everything()) {
        root->setShowConnect(true);
        sheet = std::make_unique<ConnectSheetModel>(*root, std::move(supports));
        return *sheet;
    }

    static SavedSite site(TransferProtocol mode) {
        SavedSite saved;
        saved.name = "Example";
        saved.mode = mode;
        saved.host = "files.example.com";
        saved.port = mode.defaultPort();
        saved.username = "alice";
        return saved;
    }

    // A sheet whose every value lets Connect go ahead.
    ConnectSheetModel& ready(TransferProtocol mode,
                             ConnectSheetModel::Supports supports = everything()) {
        ConnectSheetModel& form = open(std::move(supports));
        form.setMode(mode);
        form.setHost("files.example.com");
        form.setUsername("alice");
        form.setPlainConsent(true);
        return form;
    }

    std::unique_ptr<ConnectSheetModel> sheet;
};

} // namespace tervalane::testing
