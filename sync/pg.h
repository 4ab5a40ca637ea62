// A thin layer over libpq for the shared archive: an owned connection, owned
// results, COPY in both directions, and failures as one exception type inside
// sync/. The public calls of sync/ catch it and hand back a reason on one line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace quorvat::sync {

class PgError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// libpq's words (which may run over several lines, with runs of blanks) as one line.
std::string oneLine(std::string_view message);

class PgResult {
  public:
    explicit PgResult(pg_result* result = nullptr) : result_(result) {}
    PgResult(PgResult&& other) noexcept;
    PgResult& operator=(PgResult&& other) noexcept;
    ~PgResult();

    int rows() const;
    bool isNull(int row, int column) const;
    std::string_view text(int row, int column) const;
    std::int64_t integer(int row, int column) const;
    std::optional<std::int64_t> optionalInteger(int row, int column) const;

  private:
    pg_result* result_;
};

class PgConnection {
  public:
    // Connects with a libpq connection string or URL; the password, if the
    // server asks for one, comes from ~/.pgpass or PGPASSWORD. Throws PgError.
    explicit PgConnection(const std::string& url);
    PgConnection(PgConnection&& other) noexcept;
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one or more statements (no parameters) or one with parameters ($1,
    // $2, ...; nothing: NULL), as text. Throws PgError.
    PgResult exec(const std::string& sql);
    PgResult exec(const std::string& sql, const std::vector<std::optional<std::string>>& params);

    // COPY ... FROM STDIN with `data` in COPY's text format. Throws PgError.
    void copyIn(const std::string& sql, std::string_view data);
    // COPY ... TO STDOUT: each row, in COPY's text format without its line end.
    void copyOut(const std::string& sql, const std::function<void(std::string_view row)>& row);

  private:
    PgError failure(std::string_view what) const;
    // Throws the result's error (and frees it) unless it is a success.
    void check(pg_result* result) const;
    pg_conn* conn_ = nullptr;
};

// Whether a connection string or URL carries a password.
bool hasPassword(const std::string& url);

// The fields of one row in COPY's text format, unescaped; nothing for \N.
void splitCopyRow(std::string_view row, std::vector<std::optional<std::string>>& fields);
// Appends `value` to a row in COPY's text format, escaped.
void appendCopyField(std::string& row, std::string_view value);
// The bytes of a text of hexadecimal digits, two a byte.
std::string fromHex(std::string_view hex);

}  // namespace quorvat::sync
