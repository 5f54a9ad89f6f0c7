#pragma once

#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tervalane {

// The statements of one database connection, each compiled once: the store
// runs a handful of small statements many times, and compiling one costs
// more than running it. Keyed by the address of its SQL text, which must be
// a literal.
class PreparedStatements {
public:
    PreparedStatements() = default;
    ~PreparedStatements() { clear(); }
    PreparedStatements(const PreparedStatements&) = delete;
    PreparedStatements& operator=(const PreparedStatements&) = delete;

    // A statement ready to bind and step, or null when SQLite refuses the
    // text. While the kept one is in use (a statement of the same text still
    // steps) the text is compiled afresh, for that use only.
    sqlite3_stmt* take(sqlite3* database, const char* sql);
    // Resets a taken statement, so that it holds no transaction open, and
    // keeps it for the next use.
    void giveBack(const char* sql, sqlite3_stmt* statement);
    // Finalizes every kept statement; before their connection closes.
    void clear();

private:
    struct Kept {
        sqlite3_stmt* statement;
        bool inUse;
    };
    std::unordered_map<const char*, Kept> kept_;
};

} // namespace tervalane
