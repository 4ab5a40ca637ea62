// The SiDS server: HTTP on cpp-httplib's worker threads, the archive on one
// committing thread that takes every submission waiting and stores them in
// one transaction before answering any of them.
#include "sidsserver.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "archive.h"
#include "deadlineserver.h"
#include "importer.h"
#include "reception.h"
#include "sidsfields.h"
#include "sqlitedb.h"

namespace quorvat::net {

// Worker threads hand parsed submissions to the commit thread through queue_, both guarded by
// mutex_. Each worker then sleeps on answered_ until the committer has filled in its Pending and
// set done.
class SidsServer::Impl {
  public:
    // A submission waiting for its commit, and its answer once committed.
    struct Pending {
        // Lives on the stack of the worker that made it, and the queue holds only its address.
        // That address stays valid because the worker cannot return before done is set.
        SidsSubmission submission;
        int status = 0;
        std::string answer;
        bool done = false;
    };

    Impl(archive::Archive& archive, SidsServerOptions options)
        : archive_(archive), options_(std::move(options)) {}

    archive::Archive& archive_;
    SidsServerOptions options_;
    // Built from options_.requestDeadline, so options_ must stay declared before http_: members
    // are initialized in declaration order.
    DeadlineServer http_{options_.requestDeadline};
    // Zero until bind() succeeds; when port 0 was asked for, it holds the port the system chose.
    int port_ = 0;
    // Set on the commit thread when the importer cannot finish, and read through error() after
    // run() has joined that thread.
    std::string error_;

    std::mutex mutex_;
    std::condition_variable arrived_;   // the committer waits for submissions
    std::condition_variable answered_;  // the workers wait for their commit
    std::deque<Pending*> queue_;
    // Set by run() once the listening loop has ended. From then on, handle() answers 503 and
    // commitLoop() exits as soon as the queue is empty.
    bool ending_ = false;
    // Atomic because stop() polls it from another thread without taking mutex_.
    std::atomic<bool> ran_{false};  // run()'s loop has ended
    SidsCounts counts_;
    // Used only on the commit thread, by summary(), to print the differences since the last
    // summary.
    SidsCounts lastSummary_;
    // Stations whose clock was found off, with the words that refused them.
    std::map<std::string, std::string> refusedStations_;

    void log(const std::string& line) {
        if (options_.log) options_.log(line);
    }

    void setUp();
    void handle(const httplib::Request& request, httplib::Response& response,
                const std::string& body, bool multipart, const FormFields& parts);
    void commitLoop();
    void commitGroup(std::vector<Pending*>& group, std::unique_ptr<archive::Importer>& importer);
    void summary();
};

namespace {

void answer(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text, "text/plain; charset=utf-8");
}

// A client's text as a line on standard error may show it: control
// characters as '?', and at most 200 bytes.
std::string printable(std::string text) {
    // Cut to 200 bytes plus "...", then control bytes are replaced, so a client's text stays on
    // one log line. Bytes of 0x80 and above pass.
    if (text.size() > 200) text = text.substr(0, 200) + "...";
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

// A length mismatch returns at once. Otherwise every byte pair is XORed into one accumulator, so
// the loop covers the whole token instead of stopping at the first difference.
bool tokenMatches(const std::string& given, const std::string& token) {
    if (given.size() != token.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        differ |= static_cast<unsigned char>(given[i] ^ token[i]);
    return differ == 0;
}

}  // namespace

void SidsServer::Impl::setUp() {
    // Each connection holds a pool thread, and a submitting worker stays blocked until its commit.
    // SidsConnectionLimit therefore also bounds how many submissions one group can gather.
    http_.new_task_queue = [] { return new httplib::ThreadPool(SidsConnectionLimit); };
    http_.set_payload_max_length(SidsBodyLimit);
    http_.set_write_timeout(SidsIdleSeconds, 0);
    http_.set_keep_alive_timeout(SidsIdleSeconds);
    http_.set_keep_alive_max_count(10000);
    http_.set_tcp_nodelay(true);
    // The library's default would also share the port with another server
    // (SO_REUSEPORT): a second `serve` on the same port is to fail instead.
    http_.set_socket_options([](int sock) {
        int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });

    // Matches "/" and "/sids". A GET carries its fields only in the query string.
    const char* const Submit = R"(/(sids)?)";
    http_.Get(Submit, [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response, {}, false, {});
    });
    // Takes the body through a content reader, so the size limit is checked while data arrives
    // instead of after all of it is held.
    http_.Post(Submit, [this](const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& reader) {
        std::string body;
        FormFields parts;
        bool tooLarge = false;
        // Makes a receiver that appends to both `body`, which counts the whole request against the
        // limit, and `into`; returning false makes httplib stop reading. For multipart, `body` is
        // the parts' data run together, used only for its size.
        const auto keep = [&](std::string& into) {
            return [&](const char* data, std::size_t size) {
                if (body.size() + size > SidsBodyLimit) {
                    tooLarge = true;
                    return false;
                }
                body.append(data, size);
                into.append(data, size);
                return true;
            };
        };
        const bool multipart = request.is_multipart_form_data();
        bool read = false;
        if (multipart) {
            read = reader(
                [&](const httplib::MultipartFormData& part) {
                    parts.emplace_back(part.name, std::string());
                    return true;
                },
                [&](const char* data, std::size_t size) {
                    if (parts.empty()) return false;
                    return keep(parts.back().second)(data, size);
                });
        } else {
            std::string scratch;
            read = reader(keep(scratch));
        }
        // A body longer than the limit by its length is not read at all.
        const std::string length = request.get_header_value("Content-Length");
        // strtoull reads a non-numeric Content-Length as 0, so only a declared number above the
        // limit triggers this.
        if (tooLarge ||
            (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > SidsBodyLimit)) {
            answer(response, 413, "Error: the request body is over 64 KiB\n");
            // The rest of the body is not read: the connection cannot go on.
            response.set_header("Connection", "close");
            return;
        }
        if (!read) {
            answer(response, 400, "Error: the request body could not be read\n");
            return;
        }
        handle(request, response, body, multipart, parts);
    });
    http_.Get("/health", [](const httplib::Request&, httplib::Response& response) {
        answer(response, 200, "OK\n");
    });
    // Fills in a body only where a handler left none, so the handlers' own error texts are kept. A
    // 404 or 413 raised by httplib itself gets this server's words.
    http_.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return;
        if (response.status == 404)
            answer(response, 404, "Error: only /, /sids and /health are here\n");
        else if (response.status == 413)
            answer(response, 413, "Error: the request body is over 64 KiB\n");
        else
            answer(response, response.status, "Error: " + std::to_string(response.status) + "\n");
    });
    // Runs after each answer. Every status of 400 or more is logged and counted: 500 and up as
    // failed (such as an archive write that failed with 503), and the rest as refused (bad fields,
    // a wrong token, a refused station clock, an oversize body, an unknown path).
    http_.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        if (response.status < 400) return;
        std::string why = response.body;
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
        log(printable(request.remote_addr + " " + request.method + " " + request.path) + ": " +
            std::to_string(response.status) + " " + printable(why));
        std::lock_guard lock(mutex_);
        if (response.status >= 500)
            ++counts_.failed;
        else
            ++counts_.refused;
    });
}

// Fields come from the multipart parts or the urlencoded body, then from the query string. Since
// field() takes the first of a name, a body value beats the query's.
void SidsServer::Impl::handle(const httplib::Request& request, httplib::Response& response,
                              const std::string& body, bool multipart, const FormFields& parts) {
    FormFields fields;
    if (multipart)
        fields = parts;
    else if (!body.empty())
        appendFormFields(body, fields);
    // Clients repeat the fields in the query string; the body's come first.
    for (const auto& [name, value] : request.params) fields.emplace_back(name, value);

    if (options_.token) {
        std::string given;
        const std::string authorization = request.get_header_value("Authorization");
        // A "Bearer " header (case and the single space matter) wins over any token field.
        // Otherwise the first field named token is used, and an empty result only changes the
        // words of the 401.
        if (authorization.rfind("Bearer ", 0) == 0) {
            given = authorization.substr(7);
        } else {
            for (const auto& [name, value] : fields)
                if (name == "token") {
                    given = value;
                    break;
                }
        }
        if (!tokenMatches(given, *options_.token)) {
            answer(response, 401,
                   given.empty() ? "Error: a token is needed\n" : "Error: the token is wrong\n");
            return;
        }
    }
    SidsParse parse = parseSubmission(fields, options_.norad);
    if (!parse.submission) {
        answer(response, 400, "Error: " + parse.error + "\n");
        return;
    }
    // The Pending is queued under the same lock that checks ending_, so nothing is queued after
    // the committer has seen ending_ with an empty queue. The wait below releases the mutex while
    // it sleeps.
    Pending pending;
    pending.submission = std::move(*parse.submission);
    {
        std::unique_lock lock(mutex_);
        if (ending_) {
            lock.unlock();
            answer(response, 503, "Error: the server is stopping\n");
            return;
        }
        queue_.push_back(&pending);
        arrived_.notify_one();
        answered_.wait(lock, [&] { return pending.done; });
    }
    answer(response, pending.status, pending.answer);
}

// Answers submissions from stations already refused without touching the archive, then stores the
// rest in one transaction. When the importer refuses a station's clock, that station's submissions
// get 400, the source is begun again and the others are added anew. Any other failure answers all
// remaining submissions with 503.
void SidsServer::Impl::commitGroup(std::vector<Pending*>& group,
                                   std::unique_ptr<archive::Importer>& importer) {
    std::vector<Pending*> left;
    for (Pending* p : group) {
        const auto refused = refusedStations_.find(p->submission.station);
        if (refused != refusedStations_.end()) {
            p->status = 400;
            p->answer = "Error: station clock: " + refused->second + "\n";
            p->done = true;
        } else {
            left.push_back(p);
        }
    }
    // A station found off lets the whole transaction go: the others are stored again without it.
    while (!left.empty()) {
        // Read before adding, so the difference taken after the commit counts only this group's
        // new receptions.
        const std::uint64_t addedBefore = importer->counts().receptionsAdded;
        bool ok = true;
        for (Pending* p : left) {
            const SidsSubmission& s = p->submission;
            const archive::IncomingReception reception{s.station, s.receivedMs, s.frameLine,
                                                       static_cast<std::uint64_t>(s.receivedMs)};
            // Short-circuits: the first step that fails ends this pass over the group.
            ok = importer->add(reception) && importer->reportReception(reception, s.report) &&
                 importer->placeStation(s.station, s.latitude, s.longitude);
            if (!ok) break;
        }
        if (ok) ok = importer->commit();
        // Tested whether or not the commit reported success, and before the failure branch, so a
        // clock refusal is answered 400 instead of 503.
        if (importer->refused() && importer->refusal()) {
            const std::string station = importer->refusal()->station;
            refusedStations_[station] = importer->error();
            importer->beginSource(SidsSourceName, archive::ClockCheckMode::OneByOne);
            std::vector<Pending*> rest;
            for (Pending* p : left) {
                if (p->submission.station == station) {
                    p->status = 400;
                    p->answer = "Error: station clock: " + refusedStations_[station] + "\n";
                    p->done = true;
                } else {
                    rest.push_back(p);
                }
            }
            left = std::move(rest);
            continue;
        }
        if (!ok) {
            const std::string why = importer->error();
            for (Pending* p : left) {
                p->status = 503;
                p->answer = "Error: the archive could not be written: " + why + "\n";
                p->done = true;
            }
            // What failed is gone with its transaction; the next group starts afresh.
            importer = std::make_unique<archive::Importer>(archive_);
            importer->beginSource(SidsSourceName, archive::ClockCheckMode::OneByOne);
            break;
        }
        // Locked because counts() and the HTTP logger read counts_ from other threads.
        std::lock_guard lock(mutex_);
        counts_.stored += left.size();
        counts_.receptionsAdded += importer->counts().receptionsAdded - addedBefore;
        ++counts_.commits;
        for (Pending* p : left) {
            p->status = 200;
            p->answer = "OK\n";
            p->done = true;
        }
        break;
    }
}

// Prints differences since the previous summary, plus the running total. With 120 stored now and
// 100 last time, it reports 20 submissions stored and 120 since the start.
void SidsServer::Impl::summary() {
    SidsCounts now;
    {
        std::lock_guard lock(mutex_);
        now = counts_;
    }
    log("in the last " + std::to_string(options_.summaryEvery.count() / 1000) +
        " s: " + std::to_string(now.stored - lastSummary_.stored) + " submissions stored (" +
        std::to_string(now.receptionsAdded - lastSummary_.receptionsAdded) + " new receptions), " +
        std::to_string(now.refused - lastSummary_.refused) + " refused, " +
        std::to_string(now.failed - lastSummary_.failed) + " not stored; " +
        std::to_string(now.stored) + " stored since the start");
    lastSummary_ = now;
}

void SidsServer::Impl::commitLoop() {
    // One importer serves every group, so its source is begun here and again only after a refusal
    // or when the importer is replaced.
    auto importer = std::make_unique<archive::Importer>(archive_);
    importer->beginSource(SidsSourceName, archive::ClockCheckMode::OneByOne);
    auto nextSummary = std::chrono::steady_clock::now() + options_.summaryEvery;
    std::vector<Pending*> group;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            // Wakes for a submission, for the end, or when the summary is due; after a timeout the
            // queue may be empty, and then only the summary runs. The loop leaves only when
            // ending_ holds and the queue is drained, so every submission queued before the end is
            // answered.
            arrived_.wait_until(lock, nextSummary, [&] { return ending_ || !queue_.empty(); });
            if (queue_.empty() && ending_) break;
            // Everything waiting becomes one group and is stored in a single transaction.
            group.assign(queue_.begin(), queue_.end());
            queue_.clear();
        }
        if (!group.empty()) {
            commitGroup(group, importer);
            {
                std::lock_guard lock(mutex_);
                group.clear();
            }
            // Wakes every waiting worker; each one checks its own done flag, and the others sleep
            // again.
            answered_.notify_all();
        }
        if (std::chrono::steady_clock::now() >= nextSummary) {
            summary();
            nextSummary = std::chrono::steady_clock::now() + options_.summaryEvery;
        }
    }
    // Runs after the last group; if it fails, run() returns false.
    if (!importer->finish()) error_ = importer->error();
}

SidsServer::SidsServer(archive::Archive& archive, SidsServerOptions options)
    : impl_(std::make_unique<Impl>(archive, std::move(options))) {
    impl_->setUp();
}

SidsServer::~SidsServer() = default;

bool SidsServer::bind(std::string& error) {
    Impl& s = *impl_;
    // Port 0 lets the system choose a port; in that case the error text shows the port asked for,
    // 0.
    if (s.options_.port == 0) {
        s.port_ = s.http_.bind_to_any_port(s.options_.host);
        if (s.port_ > 0) return true;
    } else if (s.http_.bind_to_port(s.options_.host, s.options_.port)) {
        s.port_ = s.options_.port;
        return true;
    }
    error = "cannot listen on " + s.options_.host + ":" + std::to_string(s.options_.port) +
            " (in use, or not an address of this machine)";
    return false;
}

int SidsServer::port() const {
    return impl_->port_;
}

bool SidsServer::run() {
    Impl& s = *impl_;
    // The committer starts before the listening loop, so the first submission has a thread to
    // commit it. listen_after_bind blocks until stop() ends the loop.
    std::thread committer([&s] { s.commitLoop(); });
    s.http_.listen_after_bind();
    s.ran_ = true;
    // Every worker has answered and ended: nothing more arrives.
    {
        std::lock_guard lock(s.mutex_);
        s.ending_ = true;
    }
    s.arrived_.notify_all();
    committer.join();
    return s.error_.empty();
}

void SidsServer::stop() {
    Impl& s = *impl_;
    // httplib forgets a stop asked before its loop has begun: wait for the
    // loop, or for run() to have ended without it.
    while (!s.http_.is_running() && !s.ran_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.http_.stop();
}

SidsCounts SidsServer::counts() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->counts_;
}

const std::string& SidsServer::error() const {
    return impl_->error_;
}

// Returns the mission number kept in the archive's meta table, or none when there is no row or its
// value is NULL.
std::optional<std::string> archiveNorad(archive::Archive& archive) {
    archive::Statement q(archive.db(), "SELECT value FROM meta WHERE key = 'norad_id'");
    std::optional<std::string> norad;
    if (q.step() && !q.isNull(0)) norad = std::string(q.text(0));
    q.reset();
    return norad;
}

// INSERT OR IGNORE keeps any number already stored, so the archive's own value is returned even
// when it differs from `norad`. `norad` itself comes back only when the read finds nothing.
std::string keepArchiveNorad(archive::Archive& archive, const std::string& norad) {
    archive::Statement keep(archive.db(),
                            "INSERT OR IGNORE INTO meta (key, value) VALUES ('norad_id', ?1)");
    keep.bind(1, std::string_view(norad)).run();
    return archiveNorad(archive).value_or(norad);
}

}  // namespace quorvat::net
