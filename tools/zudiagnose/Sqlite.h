// A thin, owning wrapper of SQLite's C API for zudiagnose export and report: the connection, a
// prepared statement with bound parameters (SQL is never built from input text), and errors as
// text that names the database file.
#pragma once

#include <sqlite3.h>
#include <stdint.h>

#include <memory>
#include <optional>
#include <string>

namespace zudiagnose {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;

// One prepared statement. Parameters are numbered from 1, columns from 0.
class Statement {
public:
    // Prepares |sql| on |db|; false with |error| set when it does not compile.
    bool prepare(sqlite3* db, const char* sql, std::string* error);

    void bind(int index, const std::string& text);
    void bind(int index, int64_t value);
    void bindNull(int index);
    // Binds |value| or NULL.
    void bind(int index, const std::optional<std::string>& value);
    void bind(int index, const std::optional<int64_t>& value);
    // Binds |values| to ?1, ?2, ... in their order.
    template <typename... Values>
    void bindAll(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
    }

    // Runs to the next row: SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Runs a statement that returns no rows and resets it for the next bindings; false with
    // |error| when it fails.
    bool run(std::string* error);

    int64_t integer(int column);
    std::string text(int column);  // "" for NULL
    bool isNull(int column);
    bool isInteger(int column);

private:
    sqlite3* mDb = nullptr;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> mStatement;
};

// The connection's last error as text.
std::string sqliteError(sqlite3* db);
// Runs |sql|, statements without parameters (the schema, BEGIN, SAVEPOINT ...).
bool execute(sqlite3* db, const char* sql, std::string* error);

}  // namespace zudiagnose
