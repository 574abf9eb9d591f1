#pragma once

#include "engine/TamselAudioProcessor.h"

#include <optional>
#include <vector>

// Drives the processor the way a host does, without a plug-in wrapper: parameters set through
// their normalised values, a play head that reports whatever a test gives it, and audio pushed
// through processBlock in blocks of a chosen size.

struct Stereo
{
    std::vector<float> l, r;

    static Stereo silence (int numSamples)
    {
        return { std::vector<float> ((size_t) numSamples), std::vector<float> ((size_t) numSamples) };
    }

    int size() const { return (int) l.size(); }
};

class FakePlayHead : public juce::AudioPlayHead
{
public:
    std::optional<PositionInfo> position;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (position)
            return *position;
        return {};
    }

    void report (std::optional<double> bpm, bool playing, std::optional<double> seconds = {})
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        info.setIsPlaying (playing);
        if (seconds)
            info.setTimeInSeconds (*seconds);
        position = info;
    }
};

template <typename Processor = TamselAudioProcessor>
class BasicEngineRig
{
public:
    Processor processor;
    FakePlayHead playHead;

    void set (const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        jassert (parameter != nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float raw (const juce::String& id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    void prepare (double sampleRate = 44100.0, int blockSize = 512)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void usePlayHead() { processor.setPlayHead (&playHead); }

    // Processes the input in consecutive blocks of blockSize (the last one may be shorter).
    Stereo process (const Stereo& input, int blockSize = 512)
    {
        Stereo output = input;
        for (int start = 0; start < input.size(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, input.size() - start);
            float* channels[] = { output.l.data() + start, output.r.data() + start };
            juce::AudioBuffer<float> buffer (channels, 2, n);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        }
        return output;
    }

    Stereo processSilence (int numSamples, int blockSize = 512) { return process (Stereo::silence (numSamples), blockSize); }
};

using EngineRig = BasicEngineRig<>;
