/*
 * Loads the built VST3 bundle through the framework's VST3 hosting, as a DAW would, and checks it
 * from the host's side. The tests cover what a scan reports, the parameter list and its order,
 * which bus layouts are accepted, that saved state restores into a second instance, and that audio
 * through either input layout stays finite and within ±1. Each test loads its own instances
 * through PluginHost, so nothing carries over from one test to the next.
 */
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>

using juce::AudioChannelSet;

TEST (Host, TheBundleDescribesOneStereoDelayEffect)
{
    auto types = PluginHost::describe();
    // The bundle path is streamed on failure, so a scan that finds nothing shows where it looked.
    ASSERT_EQ (types.size(), 1) << PluginHost::bundle().getFullPathName();
    const auto& description = *types[0];
    EXPECT_EQ (description.name, "Tamsel Delay");
    EXPECT_EQ (description.manufacturerName, "Halvik");
    EXPECT_EQ (description.version, "1.1.5");
    EXPECT_EQ (description.category, "Fx|Delay");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
}

TEST (Host, SeesTwentyParametersInOrderPlusTheWrapperBypass)
{
    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Tamsel Delay");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 10.0);

    // Twenty effect parameters come first, then the wrapper's bypass; "Bypass" appears at both 17
    // and 20, so the name alone cannot tell the host's bypass apart.
    const char* names[] = { "Time", "Feedback", "Low Cut", "High Cut", "Resonance", "Heat", "Wobble", "Mix", "Width", "Pan", "Go Crazy", "Ducking", "Ping-Pong", "Saturation On", "Saturation Type", "Auto Gain", "Kill Dry", "Bypass", "Sync", "Division", "Bypass" };
    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 21);
    // A limit of 100 characters is long enough that none of these names comes back shortened.
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ (parameters[i]->getName (100), juce::String (names[i])) << "host index " << i;

    // The wrapper's bypass is the host's, separate from the effect's own "Bypass" at index 17.
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getBypassParameter(), parameters[20]);
    EXPECT_NEAR (parameters[0]->getValue(), 0.5f, 1.0e-6f);
}

TEST (Host, AcceptsStereoAndMonoInputWithStereoOutputOnly)
{
    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    const struct
    {
        AudioChannelSet input, output;
        bool supported;
    } cases[] = {
        { AudioChannelSet::stereo(), AudioChannelSet::stereo(), true },
        { AudioChannelSet::mono(), AudioChannelSet::stereo(), true },
        { AudioChannelSet::stereo(), AudioChannelSet::mono(), false },
        { AudioChannelSet::mono(), AudioChannelSet::mono(), false },
        { AudioChannelSet::stereo(), AudioChannelSet::create5point1(), false },
    };

    // Each case has one input and one output bus; only a stereo output is expected to pass,
    // whatever the input.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (Host, StateRoundTripThroughTheHostInterface)
{
    auto source = PluginHost::load();
    ASSERT_NE (source, nullptr);
    const auto& parameters = source->getParameters();
    // The four values differ from one another, so a restore that mixed up parameter indices would
    // fail the comparison.
    const float values[] = { 0.9f, 0.5f, 0.25f, 0.75f };
    for (int i = 0; i < 4; ++i)
        parameters[i]->setValueNotifyingHost (values[i]);
    parameters[12]->setValueNotifyingHost (0.0f); // ping-pong off
    parameters[19]->setValueNotifyingHost (1.0f); // division 1/2

    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto destination = PluginHost::load();
    ASSERT_NE (destination, nullptr);
    destination->setStateInformation (state.getData(), (int) state.getSize());
    // Only the 20 effect parameters are compared; index 20 is the wrapper's bypass, not part of
    // the effect's state.
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR (destination->getParameters()[i]->getValue(), parameters[i]->getValue(), 1.0e-5f) << "host index " << i;
}

TEST (Host, ProcessesStereoAndMonoInputWithFiniteOutput)
{
    for (auto input : { AudioChannelSet::stereo(), AudioChannelSet::mono() })
    {
        // A fresh instance per layout keeps one layout's setup from affecting the next; the layout
        // is set before prepareToPlay.
        auto plugin = PluginHost::load (48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (AudioChannelSet::stereo());
        ASSERT_TRUE (plugin->setBusesLayout (layout));
        plugin->prepareToPlay (48000.0, 512);

        // The buffer always has two channels: mono input uses channel 0 only, and stereo input
        // gets channel 0 copied into channel 1.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double energy = 0.0;
        // 200 blocks of 512 samples is 102,400 samples, about 2.1 s at 48 kHz.
        for (int block = 0; block < 200; ++block)
        {
            buffer.clear();
            for (int i = 0; i < 512; ++i)
                buffer.setSample (0, i, 0.5f * (float) std::sin (0.05 * (block * 512 + i)));
            if (input == AudioChannelSet::stereo())
                buffer.copyFrom (1, 0, buffer, 0, 0, 512);
            plugin->processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 512; ++i)
                {
                    const auto sample = buffer.getSample (channel, i);
                    ASSERT_TRUE (std::isfinite (sample));
                    ASSERT_LE (std::abs (sample), 1.0f);
                    energy += sample * sample;
                }
        }
        // A sum above zero shows the output was not silent for the whole run.
        EXPECT_GT (energy, 0.0) << input.getDescription();
        plugin->releaseResources();
    }
}
