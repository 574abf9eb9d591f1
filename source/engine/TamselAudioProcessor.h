#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Shaper.h"
#include "engine/TptFilter.h"
#include "update/UpdateWorkers.h"

#include <array>
#include <atomic>
#include <limits>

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

// The chain's inner loops are built for AVX2 and for the baseline, chosen when the library loads.
// Neither uses fused multiply-add, so both give the same results. ThreadSanitizer builds take the
// baseline only: the loader runs the clones' resolver before the sanitizer's runtime is ready.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__SANITIZE_THREAD__)
    #define TAMSEL_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
    #define TAMSEL_AVX2_CLONES
#endif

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

    // The threads of the update checks that this module's editors start. Every processor holds
    // them, so closing an editor leaves a running check alone, and the last processor to go ends
    // it before the host can unload the module.
    juce::SharedResourcePointer<UpdateCheck::Workers> updateWorkers;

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

    // The block's shaper curve (driveGain, shaperNorm, currentSatType, satEnabled) on one sample.
    float shapeSample (float x) const noexcept;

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

    // The chain runs in chunks: first the read positions of every sample, then the delay reads
    // and filters, the shaper four samples at a time, and last the envelopes, the line writes and
    // the mix. That order is only valid while every read lies before the chunk's first write, so
    // a chunk is never longer than the shortest delay it can read at; below 8 samples the plain
    // per-sample loop takes over.
    static constexpr int chunkSize = 256;

    struct BlockSettings; // the values of one block, shared by both loops
    TAMSEL_AVX2_CLONES void processChunk (float* left, float* right, int numSamples, BlockSettings&) noexcept;
    void processSamples (float* left, float* right, int numSamples, BlockSettings&) noexcept;

    struct ChunkBuffers
    {
        std::array<float, chunkSize> inL, inR, delayL, delayR, filteredL, filteredR, wetL, wetR;
        std::array<float, chunkSize> satGain, feedback, same, cross, panL, panR, duck, dry, wet;
        std::array<float, chunkSize> fractionL, fractionR, agcGain, duckDepth, writeL, writeR, outL, outR, outPeak;
        std::array<float, chunkSize> wetLevel, inputLevel;
        std::array<int, chunkSize> indexL, indexR, nextL, nextR;

        // The value each gain array holds in full while its smoother rests (NaN: none), so a
        // resting gain is written out once rather than every chunk.
        static constexpr float none = std::numeric_limits<float>::quiet_NaN();
        std::array<float, 9> restingGain { none, none, none, none, none, none, none, none, none };
    };
    ChunkBuffers chunk {};

    // The filters' states; the chain does their arithmetic inline (see TptFilter.h).
    std::array<TptState, 2> lowCutState {};
    std::array<TptState, 2> highCutState {};

    // What the block set-up derives from the parameters with transcendental functions, kept while
    // the parameters it comes from stay the same (and cleared by prepareToPlay). The sample
    // rate's own constants are computed by prepareToPlay.
    struct SetUpCache
    {
        bool shaperValid = false;
        bool sat = false;
        int satType = 0;
        float drive = 0.0f;
        ShaperBlock shaper;

        bool filtersValid = false;
        float hp = 0.0f, lp = 0.0f, res = 0.0f;
        TptCoefficients lowCut, highCut;

        bool mixValid = false;
        float mix = 0.0f, mixCos = 0.0f, mixSin = 0.0f;

        bool gainsValid = false;
        float smallSignalGain = 0.0f, k = 0.0f, crazy = 0.0f, satOutputTarget = 0.0f, makeupGain = 0.0f;

        float delaySmoothCoef = 0.0f;
        double lfoIncrement[4] {}, lfoStepCos[4] {}, lfoStepSin[4] {};
    };
    SetUpCache setUpCache;

    // The wobble sines between chunks: sin and cos of 2π × the phases in lfoRotatorPhase. They are
    // carried on by rotation while the phases are exactly those, and computed afresh from the
    // phases every few thousand samples or whenever the phases moved on another way.
    std::array<double, 4> lfoSin {}, lfoCos {}, lfoRotatorPhase {};
    int lfoRotatedSamples = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamselAudioProcessor)
};
