/*
 * Checks what a newly constructed processor tells the host before any preparation: its name, tail
 * length, MIDI and editor flags, program handling, bus set-up and which layouts it accepts. It
 * also checks the starting value of every atomic it publishes to the interface, and reads the
 * delay chain through DelayChainTestAccess. Each test builds its own instance, so no state passes
 * from one test to the next.
 */
#include "engine/DelayChainTestAccess.h"
#include "engine/TamselAudioProcessor.h"

#include <gtest/gtest.h>

using juce::AudioChannelSet;

TEST (Processor, ConstantAnswers)
{
    TamselAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Tamsel Delay");
    EXPECT_EQ (processor.getTailLengthSeconds(), 10.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    // The program change and the rename come first, so the checks below show that both are
    // ignored: one program stays, at index 0.
    processor.setCurrentProgram (5);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Out-of-range indices such as -1 and 99 give an empty name as well, rather than failing.
    for (int index : { -1, 0, 1, 99 })
        EXPECT_EQ (processor.getProgramName (index), juce::String());
}

TEST (Processor, BusesAreStereoInputAndOutput)
{
    TamselAudioProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    // The bus count is fixed at one pair, so no bus can be added on the input side or removed from
    // the output side.
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));
}

TEST (Processor, SupportedLayouts)
{
    // The table encodes the rule: the output must be stereo and the input mono or stereo; a
    // disabled input, a mono output and 5.1 on either side are all refused.
    const struct
    {
        AudioChannelSet input, output;
        bool supported;
    } cases[] = {
        { AudioChannelSet::stereo(), AudioChannelSet::stereo(), true },
        { AudioChannelSet::mono(), AudioChannelSet::stereo(), true },
        { AudioChannelSet::stereo(), AudioChannelSet::mono(), false },
        { AudioChannelSet::mono(), AudioChannelSet::mono(), false },
        { AudioChannelSet::disabled(), AudioChannelSet::stereo(), false },
        { AudioChannelSet::stereo(), AudioChannelSet::create5point1(), false },
        { AudioChannelSet::mono(), AudioChannelSet::create5point1(), false },
        { AudioChannelSet::create5point1(), AudioChannelSet::stereo(), false },
    };

    TamselAudioProcessor processor;
    for (const auto& c : cases)
    {
        // Each layout holds exactly one input bus and one output bus, matching the processor's
        // single pair.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (Processor, PublishedValuesStartAtTheirDefaults)
{
    TamselAudioProcessor processor;
    EXPECT_EQ (processor.outputPeakL.load(), 0.0f);
    EXPECT_EQ (processor.outputPeakR.load(), 0.0f);
    EXPECT_EQ (processor.gainReductionDb.load(), 0.0f);
    EXPECT_EQ (processor.hostBpm.load(), 120.0f);
    EXPECT_FALSE (processor.hostPlaying.load());
    EXPECT_EQ (processor.hostTimeSeconds.load(), 0.0);
    EXPECT_EQ (processor.scopeWritePos.load(), 0);
    // ASSERT stops at the first nonzero slot instead of reporting every one of the scopeSize
    // slots.
    for (int i = 0; i < TamselAudioProcessor::scopeSize; ++i)
        ASSERT_TRUE (processor.scopeL[(size_t) i].load() == 0.0f && processor.scopeR[(size_t) i].load() == 0.0f);
    EXPECT_EQ (processor.uiTint.load(), 0.0f);
    EXPECT_EQ (processor.uiScale.load(), 0.0f);
    EXPECT_FALSE (processor.uiNeg.load());
    EXPECT_FALSE (processor.clearRequested.load());
    // Before any prepare call the delay line is empty, its length is zero and the sample rate
    // falls back to 44100.
    const DelayChainTestAccess chain (processor);
    EXPECT_EQ (chain.delayLength, 0);
    EXPECT_TRUE (chain.delayLineL.isEmpty());
    EXPECT_EQ (chain.sampleRate, 44100.0);
}
