#pragma once

#include "platform/Date.h"
#include "platform/Uuid.h"
#include "store/FolderGrant.h"
#include "transport/FTPFilenameEncoding.h"
#include "transport/RemoteEntry.h"
#include "transport/TransferProtocol.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace tervalane {

class Connection;

// The saved record of one file download, the payload of a "download" record
// whose id is the record's id as upper-case UUID text. It is a value: the
// download code changes copies, and only SiteStore::saveTransfer writes one.
struct TransferRecord {
    // The server and account of a transfer. The password, the active-FTP
    // switch and the sign-in method are not part of it.
    struct Endpoint {
        TransferProtocol mode = TransferProtocol::sftp;
        std::string host;
        std::int64_t port = 0;
        std::string username;
        // The pinned SSH host-key fingerprint; absent without SSH credentials.
        std::optional<std::string> pin;
        // Absent counts as automatic.
        std::optional<FTPFilenameEncoding> filenameEncoding;

        Endpoint() = default;
        explicit Endpoint(const Connection& connection);

        // Same protocol, port, pin and encoding; hosts equal ignoring case;
        // user names equal byte for byte. The password is never compared.
        bool matches(const Connection& connection) const;
        // The account the queue scheduler takes turns between: the protocol
        // text, the lower-cased host, the port, the user name's UTF-8 in
        // Base64, the pin (empty for none) and the encoding text (automatic for
        // none), joined with NUL. Never shown, never stored.
        std::string queueSite() const;

        friend bool operator==(const Endpoint&, const Endpoint&) = default;
    };

    // The partial file this download created.
    struct Stage {
        std::int64_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const Stage&, const Stage&) = default;
    };

    // The existing local file the user approved replacing, as it was then.
    struct Replacement {
        std::int64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t seconds = 0;
        std::int64_t nanos = 0;
        // The name in the destination folder under which the replaced file is kept.
        std::string backup;

        // Whether status describes a regular file that is still the approved
        // one: device, inode, size and modification time to the nanosecond.
        bool matches(const struct stat& status) const;

        friend bool operator==(const Replacement&, const Replacement&) = default;
    };

    enum class State { queued, running, paused, cancelled, committing, completed, failed };

    Uuid id;
    Date created;
    Endpoint endpoint;
    // Components of the server folder that holds the file.
    std::vector<std::string> parent;
    RemoteEntry file{"", EntryKind::file};
    // Unix seconds from inspecting the server file when the listing had no
    // modification text.
    std::optional<std::int64_t> serverTime;
    FolderGrant destination;
    State state = State::queued;
    std::optional<Stage> stage;
    // Names the partial file in place of id when present.
    std::optional<Uuid> stageGeneration;
    // A publication is under way and must be carried to its end first.
    std::optional<bool> commitPending;
    // The local name when it differs from file.name().
    std::optional<std::string> localName;
    // The local name is taken and the download waits for a decision.
    std::optional<bool> nameConflict;
    std::optional<Replacement> replacement;
    // Full local paths of backups that publications kept, each once.
    std::optional<std::vector<std::string>> retainedBackupPaths;
    // One sentence for the user; may be empty.
    std::string detail;

    const std::string& effectiveLocalName() const { return localName ? *localName : file.name(); }
    // ".tervalane-partial-" and the lower-case UUID of stageGeneration, else of id.
    std::string stageName() const;
};

std::string_view text(TransferRecord::State state);
std::optional<TransferRecord::State> transferStateFromText(std::string_view text);

// Host names compared with ASCII letters folded; hosts are ASCII or IPv6 text.
bool sameHost(std::string_view a, std::string_view b);
// The pinned SSH host-key fingerprint a connection carries; none without SSH
// credentials.
std::optional<std::string> sshPin(const Connection& connection);

// Keys in field order, absent fields left out. Decoding requires every field
// that may not be absent, ignores unknown keys and refuses a wrong type or an
// unknown state, protocol or encoding text with json::DecodingError.
void to_json(nlohmann::ordered_json& json, const TransferRecord::Endpoint& endpoint);
void from_json(const nlohmann::ordered_json& json, TransferRecord::Endpoint& endpoint);
void to_json(nlohmann::ordered_json& json, const TransferRecord& record);
void from_json(const nlohmann::ordered_json& json, TransferRecord& record);

} // namespace tervalane
