/*
 * Builds the connections, records, upload batches and sites that the queue tests store and admit.
 * The builders share ftpConnection() as their default, so a record made without a connection
 * argument matches an admission made with the default one. Passing another host produces a
 * mismatch on purpose.
 */
#pragma once

#include "store/TransferQueueRecords.h"
#include "store/TransferRecord.h"
#include "store/UploadQueueRecord.h"
#include "transport/Connection.h"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace tervalane::testing {

// A plain FTP account; SFTP would need the network library's support check.
inline Connection ftpConnection(std::string host = "files.example.com",
                                std::string username = "ada",
                                FTPFilenameEncoding encoding = FTPFilenameEncoding::automatic,
                                bool activeFTP = false) {
    // The port and secret are fixed; a test varies the account through the host and username.
    return Connection(TransferProtocol::ftp, host, 21, std::move(username), "secret", true,
                      std::nullopt, activeFTP, encoding);
}

// Apart from its arguments the content is constant, so two records can differ only by what a test
// passes in.
inline TransferRecord downloadRecord(const Uuid& id, TransferRecord::State state,
                                     const Connection& connection = ftpConnection()) {
    TransferRecord record;
    record.id = id;
    // The creation time is the same for each record, so a test about order has to set its own.
    record.created = Date::fromSecondsSinceReferenceDate(800'000'000);
    record.endpoint = TransferRecord::Endpoint(connection);
    record.parent = {"pub", "reports"};
    record.file = RemoteEntry("report.pdf", EntryKind::file, 1234, "20240102030405");
    record.destination = {bytesOf("bookmark"), "volume-1", 42, std::nullopt};
    record.state = state;
    record.detail = "Waiting.";
    return record;
}

// A complete upload batch in the stored form, with keys the queue does not know.
inline nlohmann::ordered_json uploadBatch(const Uuid& id, const std::string& state,
                                          const Connection& connection = ftpConnection()) {
    // In nested braces the JSON library turns lists of key and value pairs into objects and other
    // lists into arrays, so {"incoming"} becomes an array with one string.
    return {{"id", id.text()},
            {"created", 800'000'000},
            {"site", connection.host()},
            {"directory", "/incoming"},
            {"state", state},
            {"details", "Ready to upload"},
            {"files", 0},
            {"plan",
             {{"endpoint", TransferRecord::Endpoint(connection)},
              {"grant", {{"bookmark", "AA=="}, {"volume", "uuid:test"}, {"inode", 2}}},
              {"destination", {"incoming"}},
              {"keepBoth", false}}}};
}

// A copy of object with each key set to its value, or removed for null.
inline nlohmann::ordered_json
with(nlohmann::ordered_json object,
     std::initializer_list<std::pair<const char*, nlohmann::ordered_json>> changes) {
    // Works on the by-value copy and on top-level keys only. Since null stands for removal, it
    // cannot store a JSON null.
    for (const auto& [key, value] : changes) {
        if (value.is_null())
            object.erase(key);
        else
            object[key] = value;
    }
    return object;
}

inline SavedSite ftpSite(const Uuid& id, const Connection& connection = ftpConnection()) {
    SavedSite site;
    site.id = id;
    site.name = "Reports";
    // Mode, host, port and username come from the connection, so the site describes the same
    // account.
    site.mode = connection.transport();
    site.host = connection.host();
    site.port = connection.port();
    site.username = connection.username();
    return site;
}

} // namespace tervalane::testing
