// Pulled receptions as log lines: the receive time and station before the
// frame marker, the digits after it, under the log's name and line number.
#include "receptionsink.h"

#include "decoder.h"
#include "reception.h"

namespace quorvat::sync {

ReceptionSink::ReceptionSink(archive::Archive& archive, std::size_t batchLines,
                             const archive::ImportStop* stop)
    : importer_(archive, batchLines) {
    importer_.stopOn(stop);
}

bool ReceptionSink::add(const SharedReception& r) {
    // A line without a receive time takes its station from the log's context.
    if (source_ != r.source || (!r.receivedMs && station_ != r.station)) {
        addedBefore_ += importer_.counts().receptionsAdded;
        ReceptionContext context;
        context.fallbackStation = r.station;
        importer_.beginLog(r.source, context);
        source_ = r.source;
        station_ = r.station;
    }
    before_.clear();
    if (r.receivedMs) before_ = formatUtcMs(*r.receivedMs) + " " + r.station;
    line_.assign(FrameMarker);
    line_ += r.digits;
    return importer_.add(before_, line_, static_cast<std::uint64_t>(r.line));
}

bool ReceptionSink::finish() {
    return importer_.finish();
}

std::uint64_t ReceptionSink::added() const {
    return addedBefore_ + importer_.counts().receptionsAdded;
}

}  // namespace quorvat::sync
