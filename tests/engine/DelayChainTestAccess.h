#pragma once

#include "engine/TamselAudioProcessor.h"

// The delay chain's private state by name, for the tests that look inside it or set up a
// situation in it, and its per-sample loop on its own.
struct DelayChainTestAccess
{
    explicit DelayChainTestAccess (TamselAudioProcessor& processor)
        : DelayChainTestAccess (processor.delayChain)
    {
    }

    explicit DelayChainTestAccess (DelayChain& c)
        : chain (c)
        , delayLineL (c.delayLineL)
        , delayLineR (c.delayLineR)
        , writePos (c.writePos)
        , delayLength (c.delayLength)
        , sampleRate (c.sampleRate)
        , smoothedDelayL (c.smoothedDelayL)
        , smoothedDelayR (c.smoothedDelayR)
        , wasPlaying (c.wasPlaying)
        , stoppedAfterPlay (c.stoppedAfterPlay)
        , lfoPhase (c.lfoPhase)
        , agcEnvelope (c.agcEnvelope)
        , limiterEnvelope (c.limiterEnvelope)
        , duckEnvelope (c.duckEnvelope)
        , agcAttackCoef (c.agcAttackCoef)
        , limiterReleaseCoef (c.limiterReleaseCoef)
        , duckReleaseCoef (c.duckReleaseCoef)
        , dryGain (c.dryGain)
        , feedbackGain (c.feedbackGain)
    {
    }

    // The shaper settings of the last block, and its curve with them on one sample.
    const ShaperSettings& shaper() const { return chain.setUpCache.shaper.settings; }
    float shapeSample (float x) const { return shapeSaturation (x, shaper()); }

    // One block as process runs it, except that every sample takes the per-sample loop.
    DelayChain::Levels processSamplesOnly (float* left, float* right, int numSamples, const DelayChain::Settings& settings, DelayChain::Scope& scope)
    {
        return chain.processBlock (left, right, numSamples, settings, scope, true);
    }

    DelayChain& chain;
    juce::Array<float>& delayLineL;
    juce::Array<float>& delayLineR;
    int& writePos;
    int& delayLength;
    double& sampleRate;
    float& smoothedDelayL;
    float& smoothedDelayR;
    bool& wasPlaying;
    bool& stoppedAfterPlay;
    std::array<double, 4>& lfoPhase;
    float& agcEnvelope;
    float& limiterEnvelope;
    float& duckEnvelope;
    float& agcAttackCoef;
    float& limiterReleaseCoef;
    float& duckReleaseCoef;
    DelayChain::LinearSmoother& dryGain;
    DelayChain::LinearSmoother& feedbackGain;
};
