// The alarm engine over a year's archive: the alarm history of 1,000,000
// decoded frames with limits (persistence 3) on 10 channels, paged and
// per-frame, whose values wander in and out of their limits. Goal: under 1 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "alarms.h"
#include "decoder.h"
#include "limitstable.h"

namespace {

constexpr int Frames = 1'000'000;
constexpr int Judged[10] = {0, 5, 10, 16, 19, 21, 24, 25, 28, 29};

// Each channel wanders about 0 in steps of 1; its limits lie at +-20 and +-30,
// so that runs beyond them come and go.
const std::vector<quorvat::DecodedFrame>& frames() {
    static const std::vector<quorvat::DecodedFrame> all = [] {
        std::vector<quorvat::DecodedFrame> out(Frames);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> step(-1, 1);
        double walk[quorvat::ChannelCount] = {};
        for (int i = 0; i < Frames; ++i) {
            quorvat::DecodedFrame& f = out[i];
            f.busTime = i;
            f.page = i % 4;
            for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
                if (!f.carries(ch)) continue;
                walk[ch] = std::clamp(walk[ch] + step(rng), -40.0, 40.0);
                if (ch >= quorvat::FirstPerFrameChannel)
                    f.perFrameValues[ch - quorvat::FirstPerFrameChannel] = walk[ch];
                else
                    f.groupValues[ch / 4] = walk[ch];
            }
        }
        return out;
    }();
    return all;
}

void AlarmHistoryOfAMillionFrames(benchmark::State& state) {
    quorvat::LimitsTable rules;
    for (int ch : Judged) rules.channels[ch] = {-30, -20, 20, 30, 3};
    const std::vector<quorvat::DecodedFrame>& all = frames();
    std::size_t alarms = 0;
    for (auto _ : state) {
        quorvat::AlarmEngine engine(rules);
        for (int i = 0; i < Frames; ++i)
            engine.addFrame(all[i], quorvat::logFramePlace(i + 1, all[i]));
        alarms = engine.alarms().size();
        benchmark::DoNotOptimize(alarms);
    }
    state.counters["alarms"] = static_cast<double>(alarms);
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(AlarmHistoryOfAMillionFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
