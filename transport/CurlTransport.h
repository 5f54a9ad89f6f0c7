#pragma once

#include "platform/Bytes.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"
#include "transport/TransferProtocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervalane {

// The typed front of the transfer bridge and the only way to a server. Every
// operation blocks its thread for the whole transfer (never call it on the
// main thread), prepares the token for the connection first, and throws
// TervalaneError. A cancelled token always yields `cancelled`, whatever else
// happened; a local write or read that fails is `localIO` with its errno;
// libcurl code 60 on SFTP is `sshHostKeyMismatch`; any other failure is
// `network(code, reply)`. Nothing is retried. Holds no state: operations
// on different tokens may run on different threads at once.
class CurlTransport {
public:
    // A remote command.
    class FileAction {
    public:
        enum class Kind { createDirectory, remove, rename, permissions };

        static FileAction createDirectory(RemotePath path);
        static FileAction remove(RemotePath path, bool directory);
        static FileAction rename(RemotePath from, RemotePath to);
        // mode: permission bits, at most 07777.
        static FileAction permissions(RemotePath path, std::int64_t mode);

        Kind kind() const { return kind_; }
        const RemotePath& path() const { return path_; }
        // The new path of a rename.
        const RemotePath& destination() const { return destination_; }
        bool directory() const { return directory_; }
        std::int64_t mode() const { return mode_; }

    private:
        FileAction(Kind kind, RemotePath path) : kind_(kind), path_(std::move(path)) {}

        Kind kind_;
        RemotePath path_;
        RemotePath destination_;
        bool directory_ = false;
        std::int64_t mode_ = 0;
    };

    struct Inspection {
        std::int64_t size;
        // Seconds since 1970 UTC, -1 when the server did not tell.
        std::int64_t modificationTime;
    };

    static constexpr int defaultInspectionTimeoutMilliseconds = 60000;

    // A folder's entries: MLSD on the FTP variants, falling back to LIST and,
    // with allowNamesOnly, to a name list whose first entries are inspected
    // within 5 seconds. requireModes fills missing MLSD modes from LIST.
    std::vector<RemoteEntry> list(const RemotePath& folder, const Connection& connection,
                                  CancellationToken& token, bool allowNamesOnly = false,
                                  bool requireModes = false) const;
    // The whole folder for our own bookkeeping (never names only): like
    // list, but a LIST asks for the names a server hides unless given "-a".
    std::vector<RemoteEntry> listWithHidden(const RemotePath& folder, const Connection& connection,
                                            CancellationToken& token) const;
    // How currentEntry lists the folder where it cannot ask for one entry:
    // as list does (names only allowed or not) or as listWithHidden does.
    enum class FolderLook { listed, listedOrNamesOnly, listedWithHidden };

    // The entry of `parent` with the raw name of `entry` as the protocol
    // describes it alone, with the facts a listing of the folder gives (equal
    // by RemoteEntry's equality for an unchanged file): SFTP's attributes of
    // the entry itself (a link is not followed), or MLST where the FTP server
    // offers it. None for names-only and uncertain entries, on LIST-only
    // servers, and whenever the server refuses (no such entry included).
    std::optional<RemoteEntry> singleEntry(const RemoteEntry& entry, const RemotePath& parent,
                                           const Connection& connection,
                                           CancellationToken& token) const;
    // What the single-entry form tells for certain of the same entry: the
    // entry singleEntry gives, or that the folder holds no entry of that raw
    // name (SFTP's no such file, MLST's 550). Unknown on LIST-only servers,
    // for other refusals and for an entry without the listing's facts.
    struct EntryLook {
        bool certain = false;
        std::optional<RemoteEntry> entry;
        // SFTP's modification seconds of the entry itself, where the server
        // gave them with the entry.
        std::optional<std::int64_t> modificationTime;
    };
    EntryLook lookAtEntry(const RemoteEntry& entry, const RemotePath& parent,
                          const Connection& connection, CancellationToken& token) const;
    // lookAtEntry for each of several entries of one folder, in their order;
    // on SFTP in one request to the server for up to 1,000 of them. A failure
    // of the request as a whole throws.
    std::vector<EntryLook> lookAtEntries(const std::vector<RemoteEntry>& entries,
                                         const RemotePath& parent, const Connection& connection,
                                         CancellationToken& token) const;
    // Whether lookAtEntry can ever be certain that a name is absent: on SFTP
    // only, as MLST's 550 also answers for a link pointing nowhere.
    static bool looksTellAbsence(const Connection& connection);
    // The entry of `parent` with the raw name of `entry` as a listing of the
    // folder would give it now, or none when the folder no longer holds it.
    // The single entry stands when it equals `entry`; otherwise (none, or a
    // difference) the folder is listed, so a change is always judged by the
    // listing and costs one only when there is one.
    std::optional<RemoteEntry> currentEntry(const RemoteEntry& entry, const RemotePath& parent,
                                            const Connection& connection, CancellationToken& token,
                                            FolderLook fallback = FolderLook::listed) const;
    // currentEntry with the modification seconds the single look told, so a
    // check of the time needs no second request; no time when the folder was
    // listed.
    EntryLook currentLook(const RemoteEntry& entry, const RemotePath& parent,
                          const Connection& connection, CancellationToken& token,
                          FolderLook fallback = FolderLook::listed) const;
    // Size and time of one file; unknownSize when the server does not report
    // the size (or, with requireModified, the time). The timeout is clamped
    // to 1...60000 ms.
    Inspection inspect(const RemotePath& file, const Connection& connection,
                       CancellationToken& token, bool requireModified = false,
                       int timeoutMilliseconds = defaultInspectionTimeoutMilliseconds) const;
    // A names-only entry with the size and time inspection finds; unchanged
    // when the server tells nothing (typically for a folder).
    RemoteEntry inspectNamedEntry(const RemoteEntry& entry, const RemotePath& parent,
                                  const Connection& connection, CancellationToken& token,
                                  int timeoutMilliseconds) const;

    // Writes the server file into the descriptor from offset on, which must
    // be 0...expected. A resumed download first proves that the local bytes
    // before the offset are still the server's (changedSource otherwise);
    // a server file that is no longer exactly `expected` bytes is
    // changedSource too.
    void download(const RemotePath& file, const Connection& connection, std::int64_t expected,
                  int descriptor, std::int64_t offset, CancellationToken& token) const;
    // Sends bytes 0...size of the descriptor.
    void upload(const RemotePath& file, const Connection& connection, int descriptor,
                std::int64_t size, CancellationToken& token) const;
    // Appends bytes verifiedOffset...size of the descriptor to the server file.
    void appendUpload(const RemotePath& file, const Connection& connection, int descriptor,
                      std::int64_t size, std::int64_t verifiedOffset,
                      CancellationToken& token) const;
    // changedSource unless the server file is exactly the descriptor's first
    // `size` bytes.
    void compareContents(const RemotePath& file, const Connection& connection, int descriptor,
                         std::int64_t size, CancellationToken& token) const;
    void perform(const FileAction& action, const Connection& connection,
                 CancellationToken& token) const;
    // The folder the server puts the user in after sign-in.
    RemotePath loginDirectory(const Connection& connection, CancellationToken& token) const;

    // The public-key blob an SFTP server presents, fetched without signing
    // in, for trust on first use.
    static Bytes presentedKey(std::string_view host, std::int64_t port, CancellationToken& token);
    static bool supports(TransferProtocol transport);
    static std::string version();
    // Clamped to 15...120 and 30...300 seconds; for transfers set up afterwards.
    static void setNetworkDefaults(std::int64_t connectionTimeoutSeconds,
                                   std::int64_t stallTimeoutSeconds, bool keepalive);
    // Bytes per second for all transfers of the process together; 0 or less
    // is unlimited.
    static void setTotalBandwidth(std::int64_t download, std::int64_t upload);
};

} // namespace tervalane
