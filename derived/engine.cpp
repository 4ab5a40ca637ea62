// The derived-channel engine: one muparser formula per channel, its inputs
// bound to the newest readings.
#include "engine.h"

#include <muParser.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace quorvat::derived {

struct DerivedEngine::State {
    struct Reading {
        bool known = false;
        std::int64_t busTime = 0;
        std::int64_t frame = 0;
    };

    std::vector<DerivedChannel> channels;
    std::vector<int> order;
    std::vector<std::unique_ptr<mu::Parser>> parsers;
    // The newest reading's value of channel ch at ch, of derived channel i at
    // ChannelCount + i; the formulas read them from here.
    std::unique_ptr<double[]> slots;
    std::vector<Reading> readings;  // the same places
    std::vector<std::optional<double>> values;
    std::int64_t busTime = 0;
    // A formula is evaluated again only when one of its inputs changed since
    // it last was: the advance at which each place's value last changed, and
    // each formula's last evaluation (-1: none since the last reset) and result.
    std::int64_t step = 0;
    std::vector<std::vector<int>> inputs;  // each formula's inputs' places
    std::vector<std::int64_t> changed;
    std::vector<std::int64_t> evaluated;
    std::vector<double> results;

    int slot(const DerivedInput& input) const {
        return input.derived ? ChannelCount + input.index : input.index;
    }
};

FrameReadings frameReadings(const DecodedFrame& frame) {
    FrameReadings readings;
    if (frame.busTimeFault == FieldFault::None) readings.busTime = frame.busTime;
    for (int ch = 0; ch < ChannelCount; ++ch)
        if (frame.isReading(ch)) readings.values[ch] = frame.value(ch);
    return readings;
}

DerivedEngine::DerivedEngine(const DerivedFile& file) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.channels = file.channels;
    s.order = file.order;
    const std::size_t places = ChannelCount + s.channels.size();
    s.slots = std::make_unique<double[]>(places);
    s.readings.resize(places);
    s.values.resize(s.channels.size());
    s.changed.assign(places, 0);
    s.evaluated.assign(s.channels.size(), -1);
    s.results.assign(s.channels.size(), 0.0);
    for (const DerivedChannel& channel : s.channels) {
        std::vector<int>& inputPlaces = s.inputs.emplace_back();
        for (const DerivedInput& input : channel.inputs) inputPlaces.push_back(s.slot(input));
        auto parser = std::make_unique<mu::Parser>();
        for (const DerivedInput& input : channel.inputs)
            parser->DefineVar(input.identifier, &s.slots[s.slot(input)]);
        parser->SetExpr(channel.expression);
        s.parsers.push_back(std::move(parser));
    }
}

DerivedEngine::~DerivedEngine() = default;
DerivedEngine::DerivedEngine(DerivedEngine&&) noexcept = default;
DerivedEngine& DerivedEngine::operator=(DerivedEngine&&) noexcept = default;

int DerivedEngine::size() const {
    return static_cast<int>(state_->channels.size());
}

const DerivedChannel& DerivedEngine::channel(int index) const {
    return state_->channels.at(index);
}

void DerivedEngine::reset() {
    State& s = *state_;
    std::fill(s.readings.begin(), s.readings.end(), State::Reading{});
    std::fill(s.values.begin(), s.values.end(), std::nullopt);
    std::fill(s.evaluated.begin(), s.evaluated.end(), -1);
}

namespace {

// Whether two values are the same bits (a formula gives the same result for them).
bool same(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

void DerivedEngine::advance(const FrameReadings& frame, std::int64_t frameNumber) {
    State& s = *state_;
    std::fill(s.values.begin(), s.values.end(), std::nullopt);
    // A reading whose bus time is unknown can never be shown to be recent.
    if (!frame.busTime) return;
    const std::int64_t step = ++s.step;
    const std::int64_t busTime = *frame.busTime;
    s.busTime = busTime;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (!frame.values[ch]) continue;
        if (!same(s.slots[ch], *frame.values[ch])) {
            s.slots[ch] = *frame.values[ch];
            s.changed[ch] = step;
        }
        s.readings[ch] = {true, busTime, frameNumber};
    }
    for (const int i : s.order) {
        const DerivedChannel& channel = s.channels[i];
        bool ready = true;
        bool unchanged = s.evaluated[i] >= 0;
        for (const int slot : s.inputs[i]) {
            const State::Reading& reading = s.readings[slot];
            const std::int64_t age = busTime - reading.busTime;
            if (!reading.known || age < 0 || static_cast<double>(age) > channel.maxAge) {
                ready = false;
                break;
            }
            unchanged = unchanged && s.changed[slot] <= s.evaluated[i];
        }
        if (!ready) continue;
        if (!unchanged) {
            s.results[i] = s.parsers[i]->Eval();
            s.evaluated[i] = step;
        }
        const double value = s.results[i];
        if (!std::isfinite(value)) continue;
        s.values[i] = value;
        const int slot = ChannelCount + i;
        if (!same(s.slots[slot], value)) {
            s.slots[slot] = value;
            s.changed[slot] = step;
        }
        s.readings[slot] = {true, busTime, frameNumber};
    }
}

std::optional<double> DerivedEngine::value(int index) const {
    return state_->values.at(index);
}

std::vector<InputSource> DerivedEngine::inputSources(int index) const {
    const State& s = *state_;
    std::vector<InputSource> sources;
    if (!s.values.at(index)) return sources;
    for (const DerivedInput& input : s.channels[index].inputs) {
        const State::Reading& reading = s.readings[s.slot(input)];
        sources.push_back({input.identifier, reading.frame, reading.busTime});
    }
    return sources;
}

}  // namespace quorvat::derived
