#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

// The effect as the plug-in wrappers see it. Every member is public: the editor reads the
// published values and writes the interface settings directly.
class TamselAudioProcessor : public juce::AudioProcessor
{
public:
    TamselAudioProcessor();
    ~TamselAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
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

    static constexpr int scopeSize = 1024;
    using LinearSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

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

    // Signal state of the delay chain.
    juce::Array<float> delayLineL;
    juce::Array<float> delayLineR;
    int writePos = 0;
    int delayLength = 0;
    double sampleRate = 44100.0;
    float smoothedDelayL = 0.0f;
    float smoothedDelayR = 0.0f;
    bool wasPlaying = false;
    bool stoppedAfterPlay = false;
    std::array<double, 4> lfoPhase {};
    juce::dsp::StateVariableTPTFilter<float> lowCutFilter;
    juce::dsp::StateVariableTPTFilter<float> highCutFilter;
    float agcEnvelope = 0.0f;
    float agcAttackCoef = 0.0f;
    float agcReleaseCoef = 0.0f;
    float limiterEnvelope = 0.0f;
    float limiterAttackCoef = 0.0f;
    float limiterReleaseCoef = 0.0f;
    LinearSmoother dryGain;
    LinearSmoother wetGain;
    LinearSmoother feedbackGain;
    LinearSmoother widthSame;
    LinearSmoother widthCross;
    LinearSmoother satOutputGain;
    LinearSmoother panGainL;
    LinearSmoother panGainR;
    LinearSmoother duckAmount;
    float duckEnvelope = 0.0f;
    float duckAttackCoef = 0.0f;
    float duckReleaseCoef = 0.0f;

    // Saturation shaper settings of the current block.
    int currentSatType = 0;
    bool satEnabled = true;
    float driveGain = 1.0f;
    float shaperNorm = 1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamselAudioProcessor)
};
