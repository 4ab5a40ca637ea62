// The outbox table: what waits to be shared, what was sent and what refused.
#include "outbox.h"

namespace quorvat::archive {

namespace {

// Maps the enum to the text stored in the state column. readEntry maps back, and any unknown text
// reads as Waiting.
const char* stateName(OutboxEntry::State state) {
    switch (state) {
        case OutboxEntry::State::Sent:
            return "sent";
        case OutboxEntry::State::Refused:
            return "refused";
        case OutboxEntry::State::Waiting:
            break;
    }
    return "waiting";
}

// The column order must match the indices readEntry reads, 0 to 11. coalesce turns a NULL answer
// into an empty string.
constexpr const char* Columns =
    "id, url, station, received_ms, frame, latitude, longitude, norad, state, tries, next_ms, "
    "coalesce(answer, '')";

OutboxEntry readEntry(Statement& q) {
    OutboxEntry e;
    e.id = q.integer(0);
    e.url = q.text(1);
    e.station = q.text(2);
    e.receivedMs = q.integer(3);
    e.frameHex = q.text(4);
    // A NULL column leaves the optional empty, not zero.
    if (!q.isNull(5)) e.latitude = q.real(5);
    if (!q.isNull(6)) e.longitude = q.real(6);
    if (!q.isNull(7)) e.norad = std::string(q.text(7));
    const std::string_view state = q.text(8);
    e.state = state == "sent"      ? OutboxEntry::State::Sent
              : state == "refused" ? OutboxEntry::State::Refused
                                   : OutboxEntry::State::Waiting;
    e.tries = static_cast<int>(q.integer(9));
    e.nextMs = q.integer(10);
    e.answer = q.text(11);
    return e;
}

}  // namespace

std::int64_t Outbox::add(const std::vector<OutboxEntry>& entries) {
    Database& db = archive_.db();
    Transaction transaction(db);
    // INSERT OR IGNORE meets the table's UNIQUE (url, station, received_ms, frame). A repeated
    // reception inserts nothing and db.changes() reports 0 for it, so added counts only new rows.
    // New rows start with tries 0 and next_ms 0, which makes them due at once.
    Statement insert(db,
                     "INSERT OR IGNORE INTO outbox (url, station, received_ms, frame, latitude, "
                     "longitude, norad, state, tries, next_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                     "?8, 0, 0)");
    std::int64_t added = 0;
    for (const OutboxEntry& e : entries) {
        insert.bind(1, std::string_view(e.url))
            .bind(2, std::string_view(e.station))
            .bind(3, e.receivedMs)
            .bind(4, std::string_view(e.frameHex))
            .bind(5, e.latitude)
            .bind(6, e.longitude);
        // A missing norad is bound as NULL explicitly, so it is stored as NULL.
        if (e.norad)
            insert.bind(7, std::string_view(*e.norad));
        else
            insert.bindNull(7);
        insert.bind(8, std::string_view(stateName(e.state))).run();
        added += db.changes();
    }
    // All inserts are committed together after the loop.
    transaction.commit();
    return added;
}

std::vector<OutboxEntry> Outbox::waiting(const std::string& url, std::int64_t nowMs, bool all) {
    // ?3 is 1 when all is set, which makes every waiting entry pass. Otherwise only entries with
    // next_ms at or before nowMs pass. The order is received_ms, then id for equal times.
    Statement q(archive_.db(), std::string("SELECT ") + Columns +
                                   " FROM outbox WHERE url = ?1 AND state = 'waiting' AND (?3 OR "
                                   "next_ms <= ?2) ORDER BY received_ms, id");
    q.bind(1, std::string_view(url)).bind(2, nowMs).bind(3, all ? 1 : 0);
    std::vector<OutboxEntry> entries;
    while (q.step()) entries.push_back(readEntry(q));
    q.reset();
    return entries;
}

std::optional<std::int64_t> Outbox::nextTry(const std::string& url) {
    Statement q(archive_.db(),
                "SELECT min(next_ms) FROM outbox WHERE url = ?1 AND state = 'waiting'");
    q.bind(1, std::string_view(url));
    // min over no rows still yields one row holding NULL, so next is empty when nothing waits for
    // url.
    q.step();
    const std::optional<std::int64_t> next = q.optionalInteger(0);
    q.reset();
    return next;
}

void Outbox::setState(std::int64_t id, const char* state, const std::optional<int>& tries,
                      const std::optional<std::int64_t>& nextMs, const std::string& answer) {
    // coalesce keeps the stored tries and next_ms when NULL is bound for them. answer is always
    // overwritten.
    Statement q(archive_.db(),
                "UPDATE outbox SET state = ?2, tries = coalesce(?3, tries), next_ms = "
                "coalesce(?4, next_ms), answer = ?5 WHERE id = ?1");
    q.bind(1, id).bind(2, std::string_view(state));
    if (tries)
        q.bind(3, *tries);
    else
        q.bindNull(3);
    q.bind(4, nextMs).bind(5, std::string_view(answer)).run();
}

void Outbox::markSent(std::int64_t id, const std::string& answer) {
    // Sent and refused leave tries and next_ms as they were.
    setState(id, "sent", std::nullopt, std::nullopt, answer);
}

void Outbox::markRefused(std::int64_t id, const std::string& answer) {
    setState(id, "refused", std::nullopt, std::nullopt, answer);
}

void Outbox::markRetry(std::int64_t id, int tries, std::int64_t nextMs, const std::string& answer) {
    // A retry keeps the entry waiting with the new try count and due time, so waiting() and
    // nextTry() pick it up again.
    setState(id, "waiting", tries, nextMs, answer);
}

OutboxCounts Outbox::counts(const std::string& url) {
    Statement q(archive_.db(), "SELECT state, count(*) FROM outbox WHERE url = ?1 GROUP BY state");
    q.bind(1, std::string_view(url));
    OutboxCounts c;
    while (q.step()) {
        const std::string_view state = q.text(0);
        (state == "sent" ? c.sent : state == "refused" ? c.refused : c.waiting) = q.integer(1);
    }
    q.reset();
    return c;
}

std::vector<OutboxEntry> Outbox::unsent() {
    Statement q(archive_.db(), std::string("SELECT ") + Columns +
                                   " FROM outbox WHERE state <> 'sent' ORDER BY url, "
                                   "received_ms, id");
    std::vector<OutboxEntry> entries;
    while (q.step()) entries.push_back(readEntry(q));
    q.reset();
    return entries;
}

}  // namespace quorvat::archive
