#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/Shaper.h"
#include "engine/TptFilter.h"

#include <array>
#include <atomic>
#include <limits>

// The delay signal chain: two delay lines read at a gliding, wobbling delay, low and high cut,
// the saturation shaper and Auto Gain in the loop, then ducking, width, pan, the dry/wet mix, the
// limiter and the clip. prepare sizes it for a rate, process runs one block in place.
//
// Precision is part of the sound: the signal, the filters, envelopes, smoothers and gains are
// single precision; the sample rate, the four wobble phases, their increments and their sines are
// double precision, each sine rounded to float before use.
class DelayChain
{
public:
    static constexpr int scopeSize = 1024;
    using ScopeRing = std::array<std::atomic<float>, scopeSize>;

    // The rings the echo signal goes to, one value per sample, for the editor to draw. Every
    // element and the index are relaxed atomics written by the audio thread alone.
    struct Scope
    {
        ScopeRing& left;
        ScopeRing& right;
        std::atomic<int>& writePos;
    };

    // The parameters' values for one block, as the processor reads them (switches on above 0.5,
    // choices as indices, the rest as they are), and the host's tempo and transport.
    struct Settings
    {
        bool pingpong = false, bypass = false, agc = false, dryKill = false, sync = false;
        int div = 0;
        bool sat = false;
        int satType = 0;
        float drive = 0.0f, fb = 0.0f, mix = 0.0f, width = 0.0f, wob = 0.0f, crazy = 0.0f, pan = 0.0f,
              duck = 0.0f, res = 0.0f, hp = 0.0f, lp = 0.0f, time = 0.0f;
        float hostBpm = 120.0f;
        bool hostPlaying = false;
    };

    // What a block leaves for the meters: each side's output peak, and the Auto Gain reduction in
    // dB (0 with Auto Gain off, never below -60).
    struct Levels
    {
        float peakL = 0.0f, peakR = 0.0f, gainReductionDb = 0.0f;
    };

    // Sizes the lines for the rate (their only allocation) and makes the chain silent: the glide
    // starts at 250 ms, the wobble at phase 0, every envelope at 0, and each gain stands at its
    // last target (0 before the first block ever, so that block fades everything in). A rate that
    // is not a finite number above zero leaves the chain unprepared.
    void prepare (const juce::dsp::ProcessSpec&);

    // Empties the lines and the filters and lets Auto Gain and the limiter start afresh. The write
    // position, the glide, the wobble, the ducking envelope and the gains carry on.
    void reset() noexcept;

    // False until a prepare with a usable rate; process must not be called before.
    bool isPrepared() const noexcept { return delayLength > 0; }

    // One block of numSamples stereo frames through the chain, in place. Samples that are not
    // finite numbers count as silence.
    Levels process (float* left, float* right, int numSamples, const Settings&, Scope&) noexcept;

private:
    friend struct DelayChainTestAccess;

    using LinearSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // The values of one block that both loops work with, and what they gather over it.
    struct BlockSettings;

    // The block in runs: in chunks where every read of a run lies before its first write, sample
    // by sample where a delay is too short for a useful chunk. With samplesOnly every run goes
    // sample by sample (for the tests that hold the two loops against each other).
    Levels processBlock (float* left, float* right, int numSamples, const Settings&, Scope&, bool samplesOnly) noexcept;

    // The chain runs in chunks: first the read positions of every sample, then the delay reads
    // and filters, the shaper four samples at a time, and last the envelopes, the line writes and
    // the mix. That order is only valid while every read lies before the chunk's first write, so
    // a chunk is never longer than the shortest delay it can read at; below 8 samples the plain
    // per-sample loop takes over (sample rates of a few hundred hertz).
    static constexpr int chunkSize = 256;

    void processChunk (float* left, float* right, int numSamples, BlockSettings&, Scope&) noexcept;
    void processSamples (float* left, float* right, int numSamples, BlockSettings&, Scope&) noexcept;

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

    // The filters' states; the chain does their arithmetic inline (see TptFilter.h).
    std::array<TptState, 2> lowCutState {};
    std::array<TptState, 2> highCutState {};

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

    // What the block set-up derives from the parameters with transcendental functions, kept while
    // the parameters it comes from stay the same (and cleared by prepare). The sample rate's own
    // constants are computed by prepare.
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
};
