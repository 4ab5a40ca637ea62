// The derived channels' CSV cells.
#include "derivedcsv.h"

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
    const std::span<const std::optional<double>> values = engine_.values();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i])
            csv.number(*values[i], written_[i]);
        else
            csv.emptyField();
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
