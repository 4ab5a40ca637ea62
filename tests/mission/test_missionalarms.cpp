// A chart line's alarm periods over its series.
#include <gtest/gtest.h>

#include "missionalarms.h"

namespace {

quorvat::MissionSeries seriesOf(const std::vector<double>& values) {
    quorvat::MissionSeries series;
    for (std::size_t i = 0; i < values.size(); ++i) {
        series.x.push_back(100.0 + 10.0 * static_cast<double>(i));
        series.y.push_back(values[i]);
        series.frame.push_back(static_cast<std::int64_t>(i));
    }
    return series;
}

}  // namespace

// Persistence 2 over limits 3.3, 3.5, 4.1, 4.2: a one-reading excursion makes
// none; a period runs from its run's first reading to the reading at which it
// returned, or to the last sample while active.
TEST(MissionAlarms, PeriodsSpanTheirRunsOnTheTimeAxis) {
    const quorvat::ChannelLimits limits{3.3, 3.5, 4.1, 4.2, 2};
    const std::vector<double> values = {3.8, 4.15, 3.8, 4.15, 4.3, 3.8, 3.8, 3.8, 3.4, 3.4};
    const std::vector<quorvat::AlarmPeriod> periods =
        quorvat::alarmPeriods(seriesOf(values), limits, false);
    ASSERT_EQ(periods.size(), 2u);
    EXPECT_EQ(periods[0].start, 130.0);
    EXPECT_EQ(periods[0].end, 160.0);
    EXPECT_EQ(periods[0].severity, quorvat::AlarmSeverity::Red);
    EXPECT_EQ(periods[0].text, "red alarm, red high 4.2: worst 4.3, 2 readings beyond");
    EXPECT_EQ(periods[1].start, 180.0);
    EXPECT_EQ(periods[1].end, 190.0);
    EXPECT_EQ(periods[1].severity, quorvat::AlarmSeverity::Yellow);
    EXPECT_EQ(periods[1].text,
              "yellow alarm, yellow low 3.5: worst 3.4, 2 readings beyond, still active");

    // A change line marks each change; no limits and no change line, nothing.
    const std::vector<quorvat::AlarmPeriod> changes =
        quorvat::alarmPeriods(seriesOf({1, 1, 2, 2}), {}, true);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].start, 120.0);
    EXPECT_EQ(changes[0].end, 120.0);
    EXPECT_EQ(changes[0].text, "yellow alarm, change from 1: worst 2, 1 reading beyond");
    EXPECT_TRUE(quorvat::alarmPeriods(seriesOf(values), {}, false).empty());
}
