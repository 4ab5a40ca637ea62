// The derived-channel engine: one muparser formula per channel, its inputs
// bound to the newest readings.
#include "engine.h"

#include <muParser.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace quorvat::derived {

struct DerivedEngine::State {
    // The newest reading of one place: a stored channel ch at ch, derived
    // channel i at ChannelCount + i.
    struct Reading {
        std::int64_t busTime = 0;
        std::int64_t frame = 0;
        // The advance at which the value last changed: a formula is evaluated
        // again only when one of its inputs changed since it last was.
        std::int64_t changed = 0;
        bool known = false;
    };
    struct Formula {
        int firstInput = 0;  // its inputs' places: inputs[firstInput, endInput)
        int endInput = 0;
        // Whole seconds, which is what an age of whole seconds is held to.
        std::uint64_t maxAge = 0;
        std::int64_t evaluated = -1;  // the last evaluation's advance; -1: none since the reset
        double result = 0.0;
    };

    std::vector<DerivedChannel> channels;
    std::vector<int> order;
    std::vector<std::unique_ptr<mu::Parser>> parsers;
    std::vector<Formula> formulas;
    std::vector<int> inputs;  // every formula's inputs' places, formula by formula
    // The newest readings' values, where the formulas read them.
    std::unique_ptr<double[]> slots;
    std::vector<Reading> readings;
    std::vector<std::optional<double>> values;
    // Whether some formula reads stored channel ch.
    std::array<bool, ChannelCount> read{};
    std::int64_t step = 0;

    int slot(const DerivedInput& input) const {
        return input.derived ? ChannelCount + input.index : input.index;
    }

    // Starts an advance to a frame with a known bus time.
    void start() {
        std::fill(values.begin(), values.end(), std::nullopt);
        ++step;
    }
    void take(int place, double value, std::int64_t busTime, std::int64_t frame);
    void compute(std::int64_t busTime, std::int64_t frame);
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
    for (const DerivedChannel& channel : s.channels) {
        State::Formula& formula = s.formulas.emplace_back();
        // Ages are whole seconds: at most maxAge is at most its whole part.
        // Beyond 2^62 seconds every age is within it.
        formula.maxAge = channel.maxAge < 0x1p62 ? static_cast<std::uint64_t>(channel.maxAge)
                                                 : std::uint64_t{1} << 62;
        formula.firstInput = static_cast<int>(s.inputs.size());
        formula.endInput = formula.firstInput + static_cast<int>(channel.inputs.size());
        auto parser = std::make_unique<mu::Parser>();
        for (const DerivedInput& input : channel.inputs) {
            s.inputs.push_back(s.slot(input));
            if (!input.derived) s.read[input.index] = true;
            parser->DefineVar(input.identifier, &s.slots[s.slot(input)]);
        }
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
    for (State::Formula& formula : s.formulas) formula.evaluated = -1;
}

void DerivedEngine::State::take(int place, double value, std::int64_t busTime, std::int64_t frame) {
    Reading& reading = readings[static_cast<std::size_t>(place)];
    // Compared as bits: a formula gives the same result for the same bits.
    if (!reading.known ||
        std::bit_cast<std::uint64_t>(slots[place]) != std::bit_cast<std::uint64_t>(value)) {
        slots[place] = value;
        reading.changed = step;
    }
    reading.busTime = busTime;
    reading.frame = frame;
    reading.known = true;
}

void DerivedEngine::State::compute(std::int64_t busTime, std::int64_t frame) {
    for (const int i : order) {
        Formula& formula = formulas[static_cast<std::size_t>(i)];
        // Without branches per input: a formula's inputs are nearly always
        // all recent, and which of them changed is as good as random.
        bool ready = true;
        bool changed = formula.evaluated < 0;
        for (int k = formula.firstInput; k < formula.endInput; ++k) {
            const Reading& reading = readings[static_cast<std::size_t>(inputs[k])];
            // An age below 0 wraps to beyond any max age.
            const std::uint64_t age =
                static_cast<std::uint64_t>(busTime) - static_cast<std::uint64_t>(reading.busTime);
            ready &= reading.known & (age <= formula.maxAge);
            changed |= reading.changed > formula.evaluated;
        }
        if (!ready) continue;
        if (changed) {
            formula.result = parsers[static_cast<std::size_t>(i)]->Eval();
            formula.evaluated = step;
        }
        if (!std::isfinite(formula.result)) continue;
        values[static_cast<std::size_t>(i)] = formula.result;
        take(ChannelCount + i, formula.result, busTime, frame);
    }
}

void DerivedEngine::advance(const FrameReadings& frame, std::int64_t frameNumber) {
    State& s = *state_;
    // A reading whose bus time is unknown can never be shown to be recent.
    if (!frame.busTime) {
        std::fill(s.values.begin(), s.values.end(), std::nullopt);
        return;
    }
    s.start();
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (frame.values[ch]) s.take(ch, *frame.values[ch], *frame.busTime, frameNumber);
    }
    s.compute(*frame.busTime, frameNumber);
}

void DerivedEngine::advance(const DecodedFrame& frame, std::int64_t frameNumber) {
    State& s = *state_;
    if (frame.busTimeFault != FieldFault::None) {
        std::fill(s.values.begin(), s.values.end(), std::nullopt);
        return;
    }
    s.start();
    const auto take = [&](int ch) {
        if (s.read[ch] && frame.isReading(ch))
            s.take(ch, frame.value(ch), frame.busTime, frameNumber);
    };
    for (int group = 0; group < 6; ++group) take(frame.groupChannel(group));
    for (int ch = FirstPerFrameChannel; ch < ChannelCount; ++ch) take(ch);
    s.compute(frame.busTime, frameNumber);
}

std::optional<double> DerivedEngine::value(int index) const {
    return state_->values.at(index);
}

std::span<const std::optional<double>> DerivedEngine::values() const {
    return state_->values;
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
