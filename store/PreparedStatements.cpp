/*
 * Lends out compiled SQLite statements and takes them back for reuse. take() marks the kept
 * statement as in use, and giveBack() must get the same SQL pointer to find it again.
 */
#include "store/PreparedStatements.h"

#include <sqlite3.h>

namespace tervalane {

namespace {

sqlite3_stmt* compiled(sqlite3* database, const char* sql, unsigned flags) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(database, sql, -1, flags, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

} // namespace

sqlite3_stmt* PreparedStatements::take(sqlite3* database, const char* sql) {
    auto found = kept_.find(sql);
    if (found == kept_.end()) {
        sqlite3_stmt* statement = compiled(database, sql, SQLITE_PREPARE_PERSISTENT);
        if (!statement)
            return nullptr;
        found = kept_.emplace(sql, Kept{statement, false}).first;
    }
    // A nested use gets its own statement, since sharing one would disturb the outer query's
    // position and bindings.
    if (found->second.inUse)
        return compiled(database, sql, 0);
    found->second.inUse = true;
    return found->second.statement;
}

void PreparedStatements::giveBack(const char* sql, sqlite3_stmt* statement) {
    auto found = kept_.find(sql);
    // An extra statement compiled during nested use does not match the kept one, so it is
    // finalized here.
    if (found == kept_.end() || found->second.statement != statement) {
        sqlite3_finalize(statement);
        return;
    }
    sqlite3_reset(statement);
    // sqlite3_reset keeps bound values, which would otherwise carry over into the next use.
    sqlite3_clear_bindings(statement);
    found->second.inUse = false;
}

void PreparedStatements::clear() {
    for (auto& [sql, kept] : kept_)
        sqlite3_finalize(kept.statement);
    kept_.clear();
}

} // namespace tervalane
