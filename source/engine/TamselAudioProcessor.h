#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/DelayChain.h"

#include <array>
#include <atomic>

namespace UpdateCheck
{
class Workers;
} // namespace UpdateCheck

// The audio thread's entry is checked by the real-time sanitizer when the build enables it: no
// allocation, lock or blocking call may happen inside it.
#if defined(__has_feature)
    #if __has_feature(realtime_sanitizer)
        #define TAMSEL_NONBLOCKING [[clang::nonblocking]]
    #endif
#endif
#ifndef TAMSEL_NONBLOCKING
    #define TAMSEL_NONBLOCKING
#endif

// The effect as the plug-in wrappers see it. The editor reads the published values and writes the
// interface settings directly, so those members are public; the signal state is the delay chain's.
class TamselAudioProcessor : public juce::AudioProcessor
{
public:
    TamselAudioProcessor();
    ~TamselAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) TAMSEL_NONBLOCKING override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static constexpr int scopeSize = DelayChain::scopeSize;

    juce::AudioProcessorValueTreeState apvts;

    // Published for the editor; written by the audio thread unless noted.
    std::atomic<float> outputPeakL { 0.0f };
    std::atomic<float> outputPeakR { 0.0f };
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> hostBpm { 120.0f };
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> hostTimeSeconds { 0.0 };
    std::array<std::atomic<float>, scopeSize> scopeL {};
    std::array<std::atomic<float>, scopeSize> scopeR {};
    std::atomic<int> scopeWritePos { 0 };

    // Interface settings written by the editor (and by a state restore), and the clear request.
    std::atomic<float> uiTint { 0.0f };
    std::atomic<float> uiScale { 0.0f };
    std::atomic<bool> clearRequested { false };
    std::atomic<bool> uiNeg { false };

    // The threads of the update checks that this module's editors start. Every processor holds
    // them, so closing an editor leaves a running check alone, and the last processor to go ends
    // it before the host can unload the module.
    juce::SharedResourcePointer<UpdateCheck::Workers> updateWorkers;

private:
    // The raw values of the twenty parameters, looked up once here: the audio thread reads the
    // same atomics that getRawParameterValue hands out without searching for them by id text
    // (and without building id strings) every block.
    struct ParameterValues
    {
        explicit ParameterValues (juce::AudioProcessorValueTreeState& state)
            : pingpong (*state.getRawParameterValue ("pingpong"))
            , bypass (*state.getRawParameterValue ("bypass"))
            , agc (*state.getRawParameterValue ("agc"))
            , dryKill (*state.getRawParameterValue ("dryKill"))
            , sync (*state.getRawParameterValue ("sync"))
            , div (*state.getRawParameterValue ("div"))
            , sat (*state.getRawParameterValue ("sat"))
            , satType (*state.getRawParameterValue ("satType"))
            , drive (*state.getRawParameterValue ("drive"))
            , fb (*state.getRawParameterValue ("fb"))
            , mix (*state.getRawParameterValue ("mix"))
            , width (*state.getRawParameterValue ("width"))
            , wob (*state.getRawParameterValue ("wob"))
            , crazy (*state.getRawParameterValue ("crazy"))
            , pan (*state.getRawParameterValue ("pan"))
            , duck (*state.getRawParameterValue ("duck"))
            , res (*state.getRawParameterValue ("res"))
            , hp (*state.getRawParameterValue ("hp"))
            , lp (*state.getRawParameterValue ("lp"))
            , time (*state.getRawParameterValue ("time"))
        {
        }

        const std::atomic<float>&pingpong, &bypass, &agc, &dryKill, &sync, &div, &sat, &satType, &drive, &fb,
            &mix, &width, &wob, &crazy, &pan, &duck, &res, &hp, &lp, &time;
    };

    ParameterValues parameterValues { apvts };

    // The signal state and its processing; processBlock hands it each block with the parameters
    // and the host's transport, and publishes what it measured.
    DelayChain delayChain;

    friend struct DelayChainTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamselAudioProcessor)
};
