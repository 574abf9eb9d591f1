#include "engine/TamselAudioProcessor.h"

#include <benchmark/benchmark.h>

// Cost of processing silence along a long echo tail. After two seconds of loud input the host
// sends nothing but silence; the echoes, filter states and envelopes decay towards zero and, on
// their way, through the range of denormal numbers, which the processor flushes to zero. Without
// that a block of silence minutes into the tail would cost many times a block of music. Each run
// skips the given number of seconds of silence untimed, then times about five seconds more; the
// figures per frame should match from the first run to the last.

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void setParameter (TamselAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void silenceAfterLoudInput (benchmark::State& state)
{
    const auto secondsOfSilence = (int) state.range (0);

    // A long, slowly decaying tail through resonant filters, with Auto Gain and ducking envelopes
    // releasing towards zero.
    TamselAudioProcessor processor;
    setParameter (processor, "fb", 0.9f);
    setParameter (processor, "res", 14.0f);
    setParameter (processor, "wob", 1.0f);
    setParameter (processor, "agc", 1.0f);
    setParameter (processor, "duck", 0.5f);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (42);
    for (int done = 0; done < (int) rate * 2; done += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, random.nextFloat() * 1.6f - 0.8f);
        processor.processBlock (buffer, midi);
    }

    for (int done = 0; done < (int) rate * secondsOfSilence; done += blockSize)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }

    state.counters["frames"] = (double) blockSize;
}
} // namespace

// 469 blocks of 512 frames are five seconds at 48 kHz.
BENCHMARK (silenceAfterLoudInput)->ArgName ("seconds")->Arg (0)->Arg (10)->Arg (60)->Arg (180)->Arg (300)->Iterations (469);
