// The derived channels' CSV cells.
#include "derivedcsv.h"

namespace quorvat::derived {

// One header cell per derived channel in the engine's index order, taken from each channel's
// columnHeader(); the row writers below emit one cell per channel too, so the columns line up.
void writeDerivedHeader(CsvWriter& csv, const DerivedEngine& engine) {
    for (int i = 0; i < engine.size(); ++i) csv.field(engine.channel(i).columnHeader());
}

void writeDerivedValues(CsvWriter& csv, const DerivedEngine& engine) {
    for (int i = 0; i < engine.size(); ++i) {
        // A channel without a value at the frame last advanced still gets an empty cell, so the
        // columns after it stay in place.
        if (const std::optional<double> value = engine.value(i))
            csv.number(*value);
        else
            csv.emptyField();
    }
}

void DerivedCsvColumns::writeRow(CsvWriter& csv, std::int64_t frameNumber,
                                 const DecodedFrame& frame) {
    // The engine must advance before values() is read, because values() only reflects the frame
    // last advanced.
    engine_.advance(frame, frameNumber);
    csv.numbers(engine_.values(), written_);
}

void judgeDerivedLimits(const DerivedEngine& engine, const std::vector<std::string>& names,
                        LimitsTally& limits, std::string& field) {
    for (int i = 0; i < engine.size(); ++i) {
        // Channels with no value at this frame are not judged at all; `names` needs an entry for
        // every channel index.
        if (const std::optional<double> value = engine.value(i))
            limits.judgeDerived(i, names[i], *value, field);
    }
}

}  // namespace quorvat::derived
