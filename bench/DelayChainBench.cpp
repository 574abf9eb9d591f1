#include "engine/TamselAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>

// Cost of the delay chain per stereo frame at 48 kHz, for the block sizes hosts commonly use, at
// the default settings and at the heaviest: Fuzz at full Heat, full wobble, Auto Gain, full
// ducking and ping-pong. Each runs five times; after the usual table the best of the five is
// printed as CPU time per stereo frame and how many times faster than real time the chain runs
// (on a shared machine the best run is the one least disturbed by other work).
//   usage: build/bench/tamsel_bench [--benchmark_filter=heavy]

namespace
{
constexpr double rate = 48000.0;

void setParameter (TamselAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void runChain (benchmark::State& state, bool heavy)
{
    const int blockSize = (int) state.range (0);

    TamselAudioProcessor processor;
    if (heavy)
    {
        setParameter (processor, "satType", 2.0f);
        setParameter (processor, "drive", 1.0f);
        setParameter (processor, "wob", 1.0f);
        setParameter (processor, "agc", 1.0f);
        setParameter (processor, "duck", 1.0f);
        setParameter (processor, "pingpong", 1.0f);
        setParameter (processor, "fb", 0.9f);
    }
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    // One second of music-like input (noise bursts and a tone), fed block after block.
    const int inputLength = (int) rate;
    juce::AudioBuffer<float> input (2, inputLength);
    juce::Random random (42);
    for (int i = 0; i < inputLength; ++i)
    {
        const float gate = (i / 6000) % 2 == 0 ? 0.5f : 0.05f;
        const float tone = 0.3f * (float) std::sin (i * 0.031);
        input.setSample (0, i, gate * (random.nextFloat() * 2.0f - 1.0f) + tone);
        input.setSample (1, i, gate * (random.nextFloat() * 2.0f - 1.0f) - tone);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    const auto next = [&]
    {
        if (position + blockSize > inputLength)
            position = 0;
        buffer.copyFrom (0, 0, input, 0, position, blockSize);
        buffer.copyFrom (1, 0, input, 1, position, blockSize);
        position += blockSize;
        processor.processBlock (buffer, midi);
    };

    for (int i = 0; i < (int) rate * 2 / blockSize; ++i) // two seconds to fill the lines
        next();

    for (auto _ : state)
    {
        next();
        benchmark::ClobberMemory();
    }

    state.counters["frames"] = (double) blockSize;
}

class FrameReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration)
                continue;
            const double frames = (double) run.iterations * run.counters.at ("frames").value;
            const double secondsPerFrame = run.cpu_accumulated_time / frames;
            const auto name = run.run_name.function_name + "/" + run.run_name.args;
            if (best.count (name) == 0)
            {
                order.push_back (name);
                best[name] = secondsPerFrame;
            }
            best[name] = std::min (best[name], secondsPerFrame);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::cout << "\nbest of the repetitions:\n";
        for (const auto& name : order)
        {
            const double secondsPerFrame = best[name];
            std::cout << juce::String (name).paddedRight (' ', 28)
                      << juce::String (secondsPerFrame * 1.0e9, 1).paddedLeft (' ', 7) << " ns per frame "
                      << juce::String (juce::roundToInt (1.0 / (secondsPerFrame * rate))).paddedLeft (' ', 6) << " x real time at 48 kHz\n";
        }
        std::cout << std::flush;
    }

private:
    std::map<std::string, double> best;
    std::vector<std::string> order;
};
} // namespace

BENCHMARK_CAPTURE (runChain, defaults, false)->Arg (32)->Arg (128)->Arg (512)->Repetitions (5);
BENCHMARK_CAPTURE (runChain, heavy, true)->Arg (32)->Arg (128)->Arg (512)->Repetitions (5);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    FrameReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
