/*
 * Carries each prepared statement through one cycle: prepare compiles it, the bind calls fill its
 * parameters, and step or run executes it. A reading statement is stepped until SQLITE_DONE and
 * its columns read after each SQLITE_ROW, while a writing one goes through run, which leaves it
 * ready for the next row's values. Failures come back as message text taken from the connection,
 * which therefore has to outlive the statement's use.
 */
#include "Sqlite.h"

namespace zudiagnose {

bool Statement::prepare(sqlite3* db, const char* sql, std::string* error) {
    mDb = db;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        *error = sqliteError(db);
        return false;
    }
    mStatement.reset(statement);
    return true;
}

void Statement::bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so |text| may be a temporary. The explicit
    // length keeps embedded NUL bytes.
    sqlite3_bind_text(mStatement.get(), index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

void Statement::bind(int index, int64_t value) {
    sqlite3_bind_int64(mStatement.get(), index, value);
}

void Statement::bindNull(int index) { sqlite3_bind_null(mStatement.get(), index); }

void Statement::bind(int index, const std::optional<std::string>& value) {
    if (value) {
        bind(index, *value);
    } else {
        bindNull(index);
    }
}

void Statement::bind(int index, const std::optional<int64_t>& value) {
    if (value) {
        bind(index, *value);
    } else {
        bindNull(index);
    }
}

int Statement::step() { return sqlite3_step(mStatement.get()); }

bool Statement::run(std::string* error) {
    int result = step();
    bool done = result == SQLITE_DONE;
    // The message is read before the reset and clear below, further calls on the same connection
    // that could replace it.
    if (!done) *error = sqliteError(mDb);
    sqlite3_reset(mStatement.get());
    // A reset alone keeps the old values; clearing makes a parameter left unbound next time NULL
    // instead of the previous row's value.
    sqlite3_clear_bindings(mStatement.get());
    return done;
}

int64_t Statement::integer(int column) { return sqlite3_column_int64(mStatement.get(), column); }

std::string Statement::text(int column) {
    const unsigned char* text = sqlite3_column_text(mStatement.get(), column);
    if (text == nullptr) return "";
    // The size is asked for after sqlite3_column_text, which may convert the value: an integer 42
    // becomes "42", 2 bytes.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(mStatement.get(), column)));
}

bool Statement::isInteger(int column) {
    // Ask for the type before calling text() on the column, since a conversion there leaves the
    // reported type undefined.
    return sqlite3_column_type(mStatement.get(), column) == SQLITE_INTEGER;
}

bool Statement::isNull(int column) {
    return sqlite3_column_type(mStatement.get(), column) == SQLITE_NULL;
}

std::string sqliteError(sqlite3* db) {
    return db != nullptr ? sqlite3_errmsg(db) : "out of memory";
}

bool execute(sqlite3* db, const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    *error = message != nullptr ? message : sqliteError(db);
    // SQLite allocated the message, so it is freed here once copied; freeing null does nothing.
    sqlite3_free(message);
    return false;
}

}  // namespace zudiagnose
