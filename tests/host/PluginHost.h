#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Loads the built VST3 bundle through the framework's VST3 hosting, as a DAW would.
namespace PluginHost
{
inline juce::File bundle() { return juce::File (TAMSEL_VST3_PATH); }

inline juce::OwnedArray<juce::PluginDescription> describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle().getFullPathName());
    return types;
}

inline std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
{
    auto types = describe();
    if (types.isEmpty())
        return {};

    juce::VST3PluginFormat format;
    juce::String error;
    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

// Only a guard against a hang: a damaged or hostile state loads in milliseconds, even
// sanitized on a busy machine; one that hangs the parser never comes back at all.
constexpr double stateLoadHangGuardMs = 30000.0;

// Runs one block of loud noise through the plug-in; gives the first sample that came out
// not finite or beyond the limiter's ceiling, if any.
inline std::optional<float> badSampleAfterNoise (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, juce::Random& noise)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, noise.nextFloat() * 2.0f - 1.0f);

    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (const auto sample = buffer.getSample (channel, i); ! std::isfinite (sample) || std::abs (sample) > 1.0f)
                return sample;

    return std::nullopt;
}
} // namespace PluginHost
