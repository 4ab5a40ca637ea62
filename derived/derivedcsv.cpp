// The derived channels' CSV cells.
#include "derivedcsv.h"

#include <bit>
#include <cstdint>

namespace quorvat::derived {

void writeDerivedHeader(CsvWriter& csv, const DerivedEngine& engine) {
    for (int i = 0; i < engine.size(); ++i) csv.field(engine.channel(i).columnHeader());
}

void writeDerivedValues(CsvWriter& csv, const DerivedEngine& engine) {
    for (int i = 0; i < engine.size(); ++i) {
        if (const std::optional<double> value = engine.value(i))
            csv.number(*value);
        else
            csv.emptyField();
    }
}

void DerivedCsvColumns::writeRow(CsvWriter& csv, std::int64_t frameNumber,
                                 const DecodedFrame& frame) {
    engine_.advance(frame, frameNumber);
    for (int i = 0; i < engine_.size(); ++i) {
        const std::optional<double> value = engine_.value(i);
        if (!value) {
            csv.emptyField();
            continue;
        }
        Written& last = written_[static_cast<std::size_t>(i)];
        if (!last.known ||
            std::bit_cast<std::uint64_t>(last.value) != std::bit_cast<std::uint64_t>(*value)) {
            last.known = true;
            last.value = *value;
            last.text.clear();
            appendCsvNumber(last.text, *value);
        }
        // A number's text holds nothing a CSV field quotes.
        csv.plainField(last.text);
    }
}

void judgeDerivedLimits(const DerivedEngine& engine, const std::vector<std::string>& names,
                        LimitsTally& limits, std::string& field) {
    for (int i = 0; i < engine.size(); ++i) {
        if (const std::optional<double> value = engine.value(i))
            limits.judgeDerived(i, names[i], *value, field);
    }
}

}  // namespace quorvat::derived
