// Where pulled receptions enter the local archive: its reception sink, with
// the same rules for duplicates, chains and epochs as a log imported there,
// each reception under the log, line and station it had where it was heard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive.h"
#include "importer.h"

namespace quorvat::sync {

struct SharedReception {
    std::string source;  // the log, as the archive that imported it names it
    std::int64_t line = 0;
    std::string station;
    std::optional<std::int64_t> receivedMs;
    std::string digits;  // as text, as the archive's view shows them
};

class ReceptionSink {
  public:
    ReceptionSink(archive::Archive& archive, std::size_t batchLines,
                  const archive::ImportStop* stop);
    // False on a failure (error()) or after a stop request (stopped()).
    bool add(const SharedReception& reception);
    // Commits and brings epochs up to date.
    bool finish();
    bool stopped() const { return importer_.stopped(); }
    const std::string& error() const { return importer_.error(); }
    std::uint64_t added() const;

  private:
    archive::Importer importer_;
    std::optional<std::string> source_;
    std::uint64_t addedBefore_ = 0;
    std::string line_;
};

}  // namespace quorvat::sync
