// The derived channels' columns in a CSV table: headed "Derived: <name>
// [<unit>]" in the definitions' order, a value where the channel has one at
// the row's frame, else an empty cell.
#pragma once

#include "csv.h"
#include "engine.h"

namespace quorvat::derived {

void writeDerivedHeader(CsvWriter& csv, const DerivedEngine& engine);
// The values at the frame the engine advanced to last.
void writeDerivedValues(CsvWriter& csv, const DerivedEngine& engine);

// The decoder's table's extra columns: each row's frame is the engine's next.
class DerivedCsvColumns : public ExtraCsvColumns {
  public:
    explicit DerivedCsvColumns(const DerivedFile& file) : engine_(file) {}
    void writeHeader(CsvWriter& csv) override { writeDerivedHeader(csv, engine_); }
    void writeRow(CsvWriter& csv, std::int64_t frameNumber, const DecodedFrame& frame) override {
        engine_.advance(frame, frameNumber);
        writeDerivedValues(csv, engine_);
    }
    const DerivedEngine& engine() const { return engine_; }

  private:
    DerivedEngine engine_;
};

}  // namespace quorvat::derived
