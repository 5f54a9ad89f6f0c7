/*
 * Decides whether a queued transfer may be resumed unattended with a saved site, and builds the
 * connection for it. A binding, made while the user is signed in, holds a copy of the site and its
 * active FTP choice. Admission and restoring both check that binding again against the stored
 * site, the transfer's server and, for SFTP, the trusted host key. The password is not part of the
 * queue; it is read through the caller's reader when the connection is restored.
 */
#include "platform/SecretText.h"
#include "platform/Unicode.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/TransferQueueFailure.h"
#include "store/UploadQueueRecord.h"
#include "transport/Connection.h"

namespace tervalane {

namespace {

[[noreturn]] void fail(TransferQueueFailure::Case kind) {
    throw TransferQueueFailure(kind);
}

// An absent encoding counts as automatic, so a record without one equals a record that names
// automatic.
FTPFilenameEncoding encodingOf(const std::optional<FTPFilenameEncoding>& encoding) {
    return encoding.value_or(FTPFilenameEncoding::automatic);
}

// The server of the queued transfer, while it still has work to resume.
TransferRecord::Endpoint resumableEndpoint(SiteStore& store, const TransferQueueID& id) {
    if (id.direction == TransferQueueID::Direction::upload) {
        const std::optional<Bytes> payload = store.record(recordKind::upload, id.id.text());
        if (!payload)
            fail(TransferQueueFailure::Case::changed);
        const auto batch = nlohmann::ordered_json::parse(*payload).get<UploadQueueRecord>();
        // An upload without a plan can't be resumed, even where its recovery part names a server.
        if (batch.id != id.id || batch.state == "Completed" || batch.state == "Cancelled" ||
            !batch.plan)
            fail(TransferQueueFailure::Case::changed);
        return batch.plan->endpoint;
    }
    const std::optional<TransferRecord> saved = store.savedTransfer(id.id);
    // A name conflict blocks resuming unless the commit is already pending.
    if (!saved || saved->state == TransferRecord::State::cancelled ||
        saved->state == TransferRecord::State::completed ||
        (saved->nameConflict.value_or(false) && !saved->commitPending.value_or(false)))
        fail(TransferQueueFailure::Case::changed);
    return saved->endpoint;
}

} // namespace

// Returns normally only if the binding still holds. A deleted or edited site, or one that differs
// from the transfer's server, throws changedProfile; a host key that does not agree throws
// trustRequired.
void SiteStore::validateQueueBinding(const QueueResumeBinding& binding,
                                     const TransferRecord::Endpoint& endpoint) {
    perform([&] {
        const std::optional<Bytes> payload = record(recordKind::site, binding.site.id.text());
        if (!payload)
            fail(TransferQueueFailure::Case::changedProfile);
        const SavedSite site = decodedSavedSite(nlohmann::ordered_json::parse(*payload));
        // Every field counts, an absent optional one too: any edit since the
        // transfer was bound asks the user to reconnect.
        if (site.sortedKeyEncoding() != binding.site.sortedKeyEncoding() ||
            !site.canStorePassword())
            fail(TransferQueueFailure::Case::changedProfile);
        if (site.mode != endpoint.mode || !sameHost(site.host, endpoint.host) ||
            site.port != endpoint.port || site.username != endpoint.username ||
            encodingOf(site.filenameEncoding) != encodingOf(endpoint.filenameEncoding) ||
            site.activeFTP.value_or(false) != binding.activeFTP)
            fail(TransferQueueFailure::Case::changedProfile);
        // Host keys belong to SFTP, so a pin on another protocol contradicts the record, and there
        // is nothing more to compare.
        if (site.mode != TransferProtocol::sftp) {
            if (endpoint.pin)
                fail(TransferQueueFailure::Case::changedProfile);
            return;
        }
        // For SFTP three fingerprints must agree: the site's, the transfer's pin and the key
        // currently trusted for that host. Removing or replacing the trusted key therefore stops
        // the resume even if the site is unchanged.
        const std::optional<SSHHost> server = site.sshHost();
        if (!endpoint.pin || !server || site.sshFingerprint != endpoint.pin)
            fail(TransferQueueFailure::Case::trustRequired);
        const std::optional<SSHHostKey> trusted = trustedSSHKey(*server);
        if (!trusted || trusted->fingerprint() != *endpoint.pin)
            fail(TransferQueueFailure::Case::trustRequired);
    });
}

// An empty result means the connection can't be resumed unattended, for example when it doesn't
// match the site or no password is saved. A changed site or host key throws instead, so callers
// have to handle both.
std::optional<QueueResumeBinding> SiteStore::queueBinding(const SavedSite& site,
                                                          const Connection& connection,
                                                          const std::string& signedInWith) {
    return perform([&]() -> std::optional<QueueResumeBinding> {
        QueueResumeBinding binding{site, connection.activeFTP()};
        if (!binding.matches(connection))
            return std::nullopt;
        validateQueueBinding(binding, TransferRecord::Endpoint(connection));
        requireUnchangedSite(site);
        if (!site.canStorePassword())
            return std::nullopt;
        // Only a session signed in with the saved password may later be
        // reopened with it.
        if (password(site) != signedInWith)
            return std::nullopt;
        return binding;
    });
}

// Needs an entry that is meant to run, is not completed and has a binding. The binding is
// validated before the credential is read, so a changed site fails without touching the password.
Connection SiteStore::restoredQueueConnection(const TransferQueueID& id,
                                              const CredentialReader& readCredential) {
    return perform([&] {
        const std::optional<TransferQueueEntry> entry = queueEntry(id);
        if (!entry || entry->desired != TransferQueueIntent::running || entry->completedAt ||
            !entry->binding)
            fail(TransferQueueFailure::Case::missingProfile);
        const QueueResumeBinding& binding = *entry->binding;
        const TransferRecord::Endpoint endpoint = resumableEndpoint(*this, id);
        validateQueueBinding(binding, endpoint);

        std::optional<Bytes> secret = readCredential(binding.site.credentialAccount());
        // A missing secret becomes an empty password, so it ends in credentialRequired below just
        // like an empty one.
        const SecretText password(secret ? textView(*secret) : std::string_view());
        if (secret)
            wipeSecret(*secret);
        if (password.empty() || !unicode::isValidUtf8(password.text()))
            fail(TransferQueueFailure::Case::credentialRequired);

        // Password sign-in only: no key file, agent or prompt can run unattended.
        std::optional<SSHCredentials> ssh;
        if (endpoint.pin)
            ssh.emplace(*endpoint.pin);
        const bool ftp = endpoint.mode != TransferProtocol::sftp;
        // Plain FTP was allowed when the transfer was started from this site.
        Connection connection(endpoint.mode, endpoint.host, endpoint.port, endpoint.username,
                              password.text(), true, std::move(ssh), ftp && binding.activeFTP,
                              ftp ? encodingOf(endpoint.filenameEncoding)
                                  : FTPFilenameEncoding::automatic);
        // Compares the finished connection with both sources before it is handed out, as its
        // constructor was given a mix of values from the endpoint and the binding.
        if (!endpoint.matches(connection) || !binding.matches(connection))
            fail(TransferQueueFailure::Case::changedProfile);
        return connection;
    });
}

} // namespace tervalane
