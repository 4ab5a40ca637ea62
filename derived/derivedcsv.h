// The derived channels' columns in a CSV table: headed "Derived: <name>
// [<unit>]" in the definitions' order, a value where the channel has one at
// the row's frame, else an empty cell.
#pragma once

#include "csv.h"
#include "engine.h"
#include "limitstable.h"

namespace quorvat::derived {

void writeDerivedHeader(CsvWriter& csv, const DerivedEngine& engine);
// The values at the frame the engine advanced to last.
void writeDerivedValues(CsvWriter& csv, const DerivedEngine& engine);

// Adds every derived value beyond a limit to a limits column's `field`;
// `names` are the channels' column names.
void judgeDerivedLimits(const DerivedEngine& engine, const std::vector<std::string>& names,
                        LimitsTally& limits, std::string& field);

// The decoder's table's extra columns: each row's frame is the engine's next.
class DerivedCsvColumns : public ExtraCsvColumns {
  public:
    explicit DerivedCsvColumns(const DerivedFile& file)
        : engine_(file), written_(file.channels.size()) {
        for (const DerivedChannel& channel : file.channels) names_.push_back(channel.columnName());
    }
    void writeHeader(CsvWriter& csv) override { writeDerivedHeader(csv, engine_); }
    void writeRow(CsvWriter& csv, std::int64_t frameNumber, const DecodedFrame& frame) override;
    void judgeLimits(LimitsTally& limits, std::string& field) override {
        judgeDerivedLimits(engine_, names_, limits, field);
    }
    const DerivedEngine& engine() const { return engine_; }

  private:
    DerivedEngine engine_;
    std::vector<std::string> names_;
    // Each channel's last text: a value that stays is not formatted again.
    std::vector<CsvWriter::KeptNumber> written_;
};

}  // namespace quorvat::derived
