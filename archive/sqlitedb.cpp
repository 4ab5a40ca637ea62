// SQLite's C API behind the thin wrappers of sqlitedb.h.
#include "sqlitedb.h"

#include <sqlite3.h>

#include <cctype>
#include <utility>

namespace quorvat::archive {

namespace {

// The file's URI with the immutable parameter: every byte that is not plainly
// safe in a URI path is escaped.
std::string immutableUri(const std::string& path) {
    // Each byte that is not a letter, digit or one of / - _ . ~ becomes % and two upper-case hex
    // digits, so a space (0x20) is written "%20"; the cast to unsigned char keeps bytes above 0x7F
    // from reaching isalnum as negative values.
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(Hex[b >> 4]);
            uri.push_back(Hex[b & 15]);
        }
    }
    // With immutable=1, SQLite reads the file as one that cannot change.
    return uri + "?immutable=1";
}

}  // namespace

Database::Database(const std::string& path, OpenMode mode) {
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
        case OpenMode::Create:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
        case OpenMode::ReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case OpenMode::ReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
        case OpenMode::Immutable:
            flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
            break;
    }
    // Only the Immutable mode has SQLITE_OPEN_URI set, so only its name is turned into a URI;
    // every other mode hands the path over as it is.
    const std::string name = mode == OpenMode::Immutable ? immutableUri(path) : path;
    const int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still leaves a handle that carries the message; without one, only
        // the code's generic text is left. Closing a null handle does nothing.
        const std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        // The low byte of a result code is its primary code, which SqlError::code() promises.
        throw SqlError(reason, rc & 0xFF);
    }
    // Extended codes are turned off, so later failures report primary codes.
    sqlite3_extended_result_codes(db_, 0);
    // An archive may come from anywhere: its schema may neither run functions
    // with side effects from its views and triggers nor be written as text.
    int defensive = 0;
    // The call writes the setting now in force into `defensive`, so a value other than 1 means
    // defensive mode did not take hold.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive);
    const int trusted = sqlite3_exec(db_, "PRAGMA trusted_schema = OFF", nullptr, nullptr, nullptr);
    // If either setting fails, the connection is closed before the throw, so no Database ends up
    // holding a connection that reads a schema with these guards off.
    if (defensive != 1 || trusted != SQLITE_OK) {
        const std::string reason = sqlite3_errmsg(db_);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqlError("cannot read it defensively: " + reason, SQLITE_ERROR);
    }
}

// The moved-from object is left with a null handle, so its destructor closes nothing.
Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        // The connection held until now is closed before the other's is taken over.
        sqlite3_close(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Database::~Database() {
    sqlite3_close(db_);
}

void Database::exec(const std::string& sql) {
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    // An empty `what` makes fail's message the bare reason.
    if (rc != SQLITE_OK) fail("", rc);
}

void Database::fail(std::string_view what, int code) const {
    std::string message(what);
    if (!message.empty()) message += ": ";
    // The connection's last message is preferred; the code's generic text is used only when there
    // is no connection.
    const std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    // The corruption test masks to the primary code, so any extended corruption code also gets the
    // recovery hint; the name "FILE" appears only when SQLite gives no file name.
    if ((code & 0xFF) == SQLITE_CORRUPT && db_) {
        // Whoever meets it should learn at once how to keep what is left.
        const char* file = sqlite3_db_filename(db_, "main");
        message += "it is damaged (" + reason + "); to save what is left: sqlite3 '" +
                   std::string(file ? file : "FILE") + "' .recover | sqlite3 saved.sqlite";
    } else {
        message += reason;
    }
    throw SqlError(message, code & 0xFF);
}

std::int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

bool Database::idle() const {
    // sqlite3_next_stmt(db, nullptr) returns the first prepared statement, so any Statement object
    // still alive, even one that is reset, makes this false; autocommit being nonzero means no
    // transaction is open.
    return sqlite3_next_stmt(db_, nullptr) == nullptr && sqlite3_get_autocommit(db_) != 0;
}

std::int64_t Database::dataVersion() {
    Statement q(*this, "PRAGMA data_version");
    q.step();
    const std::int64_t version = q.integer(0);
    q.reset();
    return version;
}

Statement::Statement(const Database& db, std::string_view sql) : db_(&db) {
    // The explicit length lets a string_view that is not null-terminated be prepared; only the
    // first statement in `sql` is prepared and any tail is ignored. PERSISTENT tells SQLite that
    // the statement will be reused many times.
    const int rc = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) db.fail("", rc);
}

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = other.db_;
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

namespace {
void check(const Database* db, int rc) {
    if (rc != SQLITE_OK) db->fail("", rc);
}
}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
    check(db_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check(db_, sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's view may end right
    // after the bind; the same holds for blobs.
    check(db_, sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT));
    return *this;
}

// The name is separate so that bytes are stored as a BLOB, whereas bind(string_view) stores TEXT.
Statement& Statement::bindBlob(int index, std::string_view bytes) {
    check(db_, sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                                 SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bindNull(int index) {
    check(db_, sqlite3_bind_null(stmt_, index));
    return *this;
}

// At the end, and on failure, the statement is reset at once, which releases its read and lets the
// next step start over; bindings survive a reset.
bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        sqlite3_reset(stmt_);
        return false;
    }
    sqlite3_reset(stmt_);
    // fail never returns, so no value follows.
    db_->fail("", rc);
}

void Statement::run() {
    // Any rows are stepped past and discarded; the final step() that returns false has already
    // reset the statement.
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
}

void Statement::clearBindings() {
    sqlite3_clear_bindings(stmt_);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string_view Statement::text(int column) const {
    // The text is fetched before its byte count, so the count measures the UTF-8 form just made. A
    // NULL gives an empty view. A view stays valid only until the next step or reset.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string_view();
}

std::string_view Statement::blob(int column) const {
    // A NULL and a zero-length BLOB both give a null pointer and so an empty view.
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string_view();
}

// NULL reads as 0: the type is asked only then, which halves the calls of
// a scan over millions of rows.
std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    const std::int64_t value = integer(column);
    // A stored 0 is checked once more and stays 0, because isNull is false for it; a 5 never
    // reaches isNull.
    if (value == 0 && isNull(column)) return std::nullopt;
    return value;
}

std::optional<double> Statement::optionalReal(int column) const {
    const double value = real(column);
    // -0.0 compares equal to 0.0, so a negative zero also has its type checked.
    if (value == 0.0 && isNull(column)) return std::nullopt;
    return value;
}

bool Statement::isBlob(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_BLOB;
}

Column Statement::column(int column) const {
    // The value has the same life as the row: it is valid until the statement steps or resets.
    return Column(sqlite3_column_value(stmt_, column));
}

bool Column::isNull() const {
    return sqlite3_value_type(value_) == SQLITE_NULL;
}

bool Column::isBlob() const {
    return sqlite3_value_type(value_) == SQLITE_BLOB;
}

std::int64_t Column::integer() const {
    return sqlite3_value_int64(value_);
}

double Column::real() const {
    return sqlite3_value_double(value_);
}

std::string_view Column::bytes() const {
    // sqlite3_value_blob returns a TEXT value's bytes as they are, so this serves both types.
    const auto* p = static_cast<const char*>(sqlite3_value_blob(value_));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(value_)))
             : std::string_view();
}

// As the statement's: the type is asked only for a 0.
std::optional<std::int64_t> Column::optionalInteger() const {
    const std::int64_t value = integer();
    if (value == 0 && isNull()) return std::nullopt;
    return value;
}

std::optional<double> Column::optionalReal() const {
    const double value = real();
    if (value == 0.0 && isNull()) return std::nullopt;
    return value;
}

Transaction::Transaction(Database& db, bool immediate) : db_(&db) {
    // If BEGIN fails, exec throws from the constructor, so no destructor runs and no ROLLBACK is
    // sent.
    db.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
    // The raw sqlite3_exec is called so that the destructor never throws; a failed ROLLBACK is
    // ignored.
    if (open_) sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    db_->exec("COMMIT");
    // open_ is cleared only after COMMIT succeeds: a failed commit throws with open_ still true,
    // so the destructor rolls back.
    open_ = false;
}

}  // namespace quorvat::archive
