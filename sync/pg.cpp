// libpq behind the wrappers of pg.h.
#include "pg.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <utility>

namespace quorvat::sync {

// Each run of spaces, tabs, CRs and newlines becomes one space, and leading and trailing runs are
// dropped: "ERROR:  x\n  DETAIL: y\n" becomes "ERROR: x DETAIL: y".
std::string oneLine(std::string_view message) {
    std::string line;
    bool blank = false;
    for (char c : message) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            blank = true;
            continue;
        }
        if (blank && !line.empty()) line.push_back(' ');
        blank = false;
        line.push_back(c);
    }
    return line;
}

// The source is left holding null, so its destructor frees nothing.
PgResult::PgResult(PgResult&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}

// The self-move check keeps a result from being freed and then kept.
PgResult& PgResult::operator=(PgResult&& other) noexcept {
    if (this != &other) {
        if (result_) PQclear(result_);
        result_ = std::exchange(other.result_, nullptr);
    }
    return *this;
}

PgResult::~PgResult() {
    if (result_) PQclear(result_);
}

// Only rows() tolerates a null result. The other accessors call libpq directly, so callers must
// pass a row and column that exist.
int PgResult::rows() const {
    return result_ ? PQntuples(result_) : 0;
}

bool PgResult::isNull(int row, int column) const {
    return PQgetisnull(result_, row, column) != 0;
}

// The view points into libpq's result memory and is valid only as long as this PgResult lives.
std::string_view PgResult::text(int row, int column) const {
    return {PQgetvalue(result_, row, column),
            static_cast<std::size_t>(PQgetlength(result_, row, column))};
}

// libpq gives an empty string for NULL, so NULL reads as 0 here; use optionalInteger where NULL
// matters.
std::int64_t PgResult::integer(int row, int column) const {
    return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
}

std::optional<std::int64_t> PgResult::optionalInteger(int row, int column) const {
    if (isNull(row, column)) return std::nullopt;
    return integer(row, column);
}

PgConnection::PgConnection(const std::string& url) {
    // A server that does not answer is given up on after a while; the
    // connection string may say otherwise.
    const char* keywords[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
    const char* values[] = {"15", "quorvat-archive", url.c_str(), nullptr};
    // expand_dbname is 1, so `url` may be a whole connection string or URL rather than a bare
    // database name.
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (!conn_) throw PgError("out of memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
        // The message is taken before PQfinish because it lives in the connection object.
        PgError error = failure("");
        PQfinish(conn_);
        conn_ = nullptr;
        throw error;
    }
    // Notices (a table that already exists and the like) are not the user's concern.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // The shared archive's statements are joins over whole batches that run
    // once each: compiling them (JIT) takes longer than running them.
    exec("SET client_encoding = 'UTF8'; SET TIME ZONE 'UTC'; SET jit = off");
}

PgConnection::PgConnection(PgConnection&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)) {}

PgConnection::~PgConnection() {
    if (conn_) PQfinish(conn_);
}

PgError PgConnection::failure(std::string_view what) const {
    // With an empty `what`, the result is libpq's message alone. Otherwise it is prefixed, e.g.
    // "sending rows: ...".
    std::string text = oneLine(PQerrorMessage(conn_));
    if (text.empty()) text = "the server closed the connection";
    return PgError(what.empty() ? text : std::string(what) + ": " + text);
}

void PgConnection::check(pg_result* result) const {
    // PQresultStatus of a null result reports a fatal error, so a null result also throws. Every
    // other status, COPY states included, throws too, which is why the COPY calls test for their
    // state first.
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    // The message is copied before PQclear because it lives in the result.
    const std::string message = oneLine(PQresultErrorMessage(result));
    PQclear(result);
    if (!message.empty()) throw PgError(message);
    throw failure("");
}

PgResult PgConnection::exec(const std::string& sql) {
    // PQexec accepts several statements separated by semicolons and returns the last one's result.
    // The constructor relies on this to run its SETs in one call.
    PGresult* result = PQexec(conn_, sql.c_str());
    check(result);
    return PgResult(result);
}

PgResult PgConnection::exec(const std::string& sql,
                            const std::vector<std::optional<std::string>>& params) {
    std::vector<const char*> values;
    // nullopt becomes a null pointer, which libpq sends as SQL NULL. The types are left to the
    // server to infer, and the pointers stay valid through the call because `params` outlives it.
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    PGresult* result = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    check(result);
    return PgResult(result);
}

void PgConnection::copyIn(const std::string& sql, std::string_view data) {
    PGresult* start = PQexec(conn_, sql.c_str());
    // A failed statement throws its own error from check. A statement that succeeded without
    // starting a COPY reaches the generic error instead.
    if (PQresultStatus(start) != PGRES_COPY_IN) {
        check(start);
        PQclear(start);
        throw PgError("the server did not take COPY");
    }
    PQclear(start);
    // Sending at most 1 MiB per call keeps each length within PQputCopyData's int.
    constexpr std::size_t Chunk = 1 << 20;
    for (std::size_t at = 0; at < data.size(); at += Chunk) {
        const std::size_t n = std::min(Chunk, data.size() - at);
        if (PQputCopyData(conn_, data.data() + at, static_cast<int>(n)) != 1)
            throw failure("sending rows");
    }
    if (PQputCopyEnd(conn_, nullptr) != 1) throw failure("sending rows");
    // Rows the server rejects are reported in this final result, not during sending. Reading every
    // remaining result readies the connection for the next command.
    PGresult* result = PQgetResult(conn_);
    check(result);
    PQclear(result);
    while ((result = PQgetResult(conn_))) PQclear(result);
}

void PgConnection::copyOut(const std::string& sql,
                           const std::function<void(std::string_view row)>& row) {
    PGresult* start = PQexec(conn_, sql.c_str());
    if (PQresultStatus(start) != PGRES_COPY_OUT) {
        check(start);
        PQclear(start);
        throw PgError("the server did not take COPY");
    }
    PQclear(start);
    char* buffer = nullptr;
    int n;
    // Called synchronously, PQgetCopyData blocks for each row and returns its length, -1 at the
    // end of the COPY, or -2 on failure.
    while ((n = PQgetCopyData(conn_, &buffer, 0)) > 0) {
        std::string_view line(buffer, static_cast<std::size_t>(n));
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        try {
            row(line);
        } catch (...) {
            PQfreemem(buffer);
            // Drain the rest so that the connection stays usable.
            while ((n = PQgetCopyData(conn_, &buffer, 0)) > 0) PQfreemem(buffer);
            while (PGresult* r = PQgetResult(conn_)) PQclear(r);
            throw;
        }
        PQfreemem(buffer);
    }
    if (n == -2) throw failure("reading rows");
    PGresult* result = PQgetResult(conn_);
    check(result);
    PQclear(result);
    while ((result = PQgetResult(conn_))) PQclear(result);
}

bool hasPassword(const std::string& url) {
    // An unparsable string counts as carrying no password; libpq's error text is freed unread.
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    if (error) PQfreemem(error);
    if (!options) return false;
    bool found = false;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (std::string_view(o->keyword) == "password" && o->val && *o->val) found = true;
    PQconninfoFree(options);
    return found;
}

// Fields are split on real tab characters. An escaped tab in the text is a backslash and 't', so
// it does not split. A row with k tabs gives k+1 fields. Example: "a\\tb\t\\N" gives "a<TAB>b" and
// nullopt.
void splitCopyRow(std::string_view row, std::vector<std::optional<std::string>>& fields) {
    fields.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = row.find('\t', start);
        const std::string_view raw =
            row.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        // Only the exact two characters \N mean NULL. A field like "x\\N" is text.
        if (raw == "\\N") {
            fields.emplace_back();
        } else {
            std::string value;
            value.reserve(raw.size());
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // A backslash that ends the field is kept as is.
                if (raw[i] != '\\' || i + 1 == raw.size()) {
                    value.push_back(raw[i]);
                    continue;
                }
                const char c = raw[++i];
                switch (c) {
                    case 'n':
                        value.push_back('\n');
                        break;
                    case 'r':
                        value.push_back('\r');
                        break;
                    case 't':
                        value.push_back('\t');
                        break;
                    case 'b':
                        value.push_back('\b');
                        break;
                    case 'f':
                        value.push_back('\f');
                        break;
                    case 'v':
                        value.push_back('\v');
                        break;
                    // Any other escaped character stands for itself, so "\\\\" yields one
                    // backslash.
                    default:
                        value.push_back(c);
                }
            }
            fields.emplace_back(std::move(value));
        }
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
}

std::string fromHex(std::string_view hex) {
    // Each two characters make one byte, and a trailing odd character is ignored. The input is not
    // validated. |0x20 lowers letters, so "4A" and "4a" both give the byte 74.
    std::string bytes(hex.size() / 2, '\0');
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<char>(16 * nibble(hex[2 * k]) + nibble(hex[2 * k + 1]));
    return bytes;
}

void appendCopyField(std::string& row, std::string_view value) {
    // Only backslash, newline, CR and tab are escaped, which splitCopyRow undoes. NULL is not
    // written here; callers append \N themselves.
    for (char c : value) {
        switch (c) {
            case '\\':
                row += "\\\\";
                break;
            case '\n':
                row += "\\n";
                break;
            case '\r':
                row += "\\r";
                break;
            case '\t':
                row += "\\t";
                break;
            default:
                row.push_back(c);
        }
    }
}

}  // namespace quorvat::sync
