// A thin layer over SQLite's C API for the archive: an owned connection, a
// prepared statement that is bound, stepped and reset again and again, and
// failures as one exception type inside the archive's own code. The archive's
// public calls catch it and hand back a reason; nothing else sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace quorvat::archive {

class SqlError : public std::runtime_error {
  public:
    SqlError(std::string message, int code) : std::runtime_error(std::move(message)), code_(code) {}
    int code() const { return code_; }  // SQLite's primary result code

  private:
    int code_;
};

// How a database file is opened.
enum class OpenMode {
    Create,     // read and write, made when missing
    ReadWrite,  // read and write an existing file
    ReadOnly,   // read only; other programs may write it meanwhile
    // Read only, with no lock and no write-ahead-log index: for a file in a place
    // where that index cannot be made. Changes by others, and what a write-ahead
    // log holds that was not yet copied into the file, go unseen.
    Immutable,
};

class Database {
  public:
    Database() = default;
    // Opens the file. Throws SqlError.
    Database(const std::string& path, OpenMode mode);
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    ~Database();

    sqlite3* handle() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }
    // Runs one or more statements that return nothing.
    void exec(const std::string& sql);
    // The text of a failure on this connection, for `what`.
    [[noreturn]] void fail(std::string_view what, int code) const;
    std::int64_t lastInsertId() const;
    int changes() const;
    // No statement is prepared and no transaction open on the connection.
    bool idle() const;
    // Changes whenever another connection commits to the file.
    std::int64_t dataVersion();

  private:
    sqlite3* db_ = nullptr;
};

// One column of a statement's current row, fetched once: its type and
// contents are then read without a column call's checks each. Valid until
// the statement steps or resets.
class Column {
  public:
    explicit Column(sqlite3_value* value) : value_(value) {}
    bool isNull() const;
    bool isBlob() const;
    std::int64_t integer() const;
    double real() const;
    // The bytes of a BLOB or a TEXT.
    std::string_view bytes() const;
    std::optional<std::int64_t> optionalInteger() const;
    std::optional<double> optionalReal() const;

  private:
    sqlite3_value* value_;
};

class Statement {
  public:
    Statement() = default;
    Statement(const Database& db, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    // Binding counts parameters from 1, as SQLite does.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, std::string_view bytes);
    Statement& bindNull(int index);
    Statement& bind(int index, std::optional<std::int64_t> value) {
        return value ? bind(index, *value) : bindNull(index);
    }
    Statement& bind(int index, std::optional<double> value) {
        return value ? bind(index, *value) : bindNull(index);
    }
    Statement& bind(int index, int value) { return bind(index, std::int64_t{value}); }

    // True while there is a row; false at the end (the statement is then reset).
    bool step();
    // Steps a statement that returns no row, then resets it.
    void run();
    void reset();
    // Sets every parameter to NULL.
    void clearBindings();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string_view text(int column) const;
    std::string_view blob(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    std::optional<double> optionalReal(int column) const;
    // A column that holds either a BLOB or a TEXT, as its bytes.
    bool isBlob(int column) const;
    Column column(int column) const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
    const Database* db_ = nullptr;
};

// A transaction that rolls back unless committed.
class Transaction {
  public:
    // IMMEDIATE takes the write lock at once, waiting (busy timeout) for another writer.
    explicit Transaction(Database& db, bool immediate = true);
    ~Transaction();
    void commit();

  private:
    Database* db_;
    bool open_ = true;
};

}  // namespace quorvat::archive
