/*
 * Forwards both server calls to a CurlTransport made anew for each call, behind one shared object
 * without data members.
 */
#include "transfer/core/RemoteFileCommands.h"

namespace tervalane {
namespace {

class CurlFileCommands final : public RemoteFileCommands {
public:
    std::vector<RemoteEntry> list(const RemotePath& folder, const Connection& connection,
                                  CancellationToken& token, bool allowNamesOnly,
                                  bool requireModes) override {
        return CurlTransport().list(folder, connection, token, allowNamesOnly, requireModes);
    }

    void perform(const CurlTransport::FileAction& action, const Connection& connection,
                 CancellationToken& token) override {
        CurlTransport().perform(action, connection, token);
    }
};

} // namespace

RemoteFileCommands& RemoteFileCommands::curl() {
    // Built once on first use, even when threads race for it; callers get a reference and never
    // own it.
    static CurlFileCommands commands;
    return commands;
}

} // namespace tervalane
