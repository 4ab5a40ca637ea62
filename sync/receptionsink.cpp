// Pulled receptions go into the archive's reception sink under the name of
// the log they came from, with no clock check: they were checked (or
// trusted) where that log was first imported.
#include "receptionsink.h"

#include "decoder.h"

namespace quorvat::sync {

ReceptionSink::ReceptionSink(archive::Archive& archive, std::size_t batchLines,
                             const archive::ImportStop* stop)
    : importer_(archive, batchLines) {
    importer_.stopOn(stop);
}

bool ReceptionSink::add(const SharedReception& r) {
    if (source_ != r.source) {
        addedBefore_ += importer_.counts().receptionsAdded;
        importer_.beginSource(r.source, archive::ClockCheckMode::Off);
        source_ = r.source;
    }
    line_.assign(FrameMarker);
    line_ += r.digits;
    return importer_.add(archive::IncomingReception{r.station, r.receivedMs, line_,
                                                    static_cast<std::uint64_t>(r.line)});
}

bool ReceptionSink::finish() {
    return importer_.finish();
}

std::uint64_t ReceptionSink::added() const {
    return addedBefore_ + importer_.counts().receptionsAdded;
}

}  // namespace quorvat::sync
