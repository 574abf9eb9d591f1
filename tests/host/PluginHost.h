#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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
} // namespace PluginHost
