/*
 * Gives tests plain SQL access to the records table beside the store. One handle, opened by the
 * constructor and closed by the destructor, serves the writing methods and the two readers.
 * Failures in opening, execute and insert are reported as test expectations, so they mark the test
 * as failed but let it go on.
 */
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <utility>
#include <vector>

namespace tervalane::testing {

// A second SQLite connection to a workspace database, for planting rows the
// store would refuse to write and for seeing every row exactly as stored.
class RawDatabase {
public:
    // The create flag is left out, so a missing database is a failure and not a new empty one.
    explicit RawDatabase(const std::string& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &database_, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
    }
    ~RawDatabase() { sqlite3_close_v2(database_); }
    // A copy would close the same handle twice.
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void execute(const std::string& sql) {
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "") << " in " << sql;
        // SQLite allocates the message, so it is freed with SQLite's own function, after the
        // stream above has used it. Null is accepted.
        sqlite3_free(message);
    }

    void insert(const std::string& kind, const std::string& id, const std::string& payload) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database_, "INSERT INTO records(kind,id,payload) VALUES(?,?,?)", -1,
                           &statement, nullptr);
        // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, and the explicit
        // lengths keep embedded zero bytes.
        sqlite3_bind_text(statement, 1, kind.data(), int(kind.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, id.data(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(statement, 3, payload.data(), int(payload.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }

    // The first column of the first row as text.
    std::string scalar(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database_, sql.c_str(), -1, &statement, nullptr);
        std::string value;
        // No row and a NULL column both give an empty string; building a string from a null
        // pointer would be undefined.
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return value;
    }

    // Every row as kind, id and payload, in key order.
    std::vector<std::vector<std::string>> rows() {
        std::vector<std::vector<std::string>> found;
        sqlite3_stmt* statement = nullptr;
        // The fixed order makes two snapshots comparable with a plain equality.
        sqlite3_prepare_v2(database_, "SELECT kind,id,payload FROM records ORDER BY kind,id", -1,
                           &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int column = 0; column < 3; ++column) {
                // SQLite returns null for an empty blob, so an empty literal with length 0 stands
                // in. The bytes are copied because the pointer does not outlive the next step.
                auto bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
                row.emplace_back(bytes ? bytes : "",
                                 std::size_t(sqlite3_column_bytes(statement, column)));
            }
            found.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return found;
    }

private:
    sqlite3* database_ = nullptr;
};

} // namespace tervalane::testing
