#include "engine/DelayChain.h"

#include "engine/DelayChainSteps.h"
#include "engine/ParameterLayout.h"

#include <algorithm>
#include <cmath>

// prepare and reset, and the block set-up that process does before it hands the block to the
// chunked loop (DelayChainChunks.cpp) or the per-sample loop (DelayChainSamples.cpp).

namespace
{
constexpr double lfoFrequencies[4] { 0.61, 0.53, 3.7, 4.1 };

// -14 dB and -1 dB, as single-precision powers of ten.
const float minusFourteenDb = std::pow (10.0f, -0.7f);
const float minusOneDb = std::pow (10.0f, -0.05f);

// exp(-1 / (sr × T)) with sr × T formed in double and the rest in single precision.
float envelopeCoefficient (double sr, double seconds)
{
    return std::exp (-1.0f / (float) (sr * seconds));
}
} // namespace

void DelayChain::prepare (const juce::dsp::ProcessSpec& spec)
{
    const double newSampleRate = spec.sampleRate;

    // No host gives a rate that is not positive; should one do so, the chain stays unprepared and
    // the processor hands audio back untouched.
    if (! (newSampleRate > 0.0) || ! std::isfinite (newSampleRate))
    {
        delayLength = 0;
        return;
    }

    sampleRate = newSampleRate;
    delayLength = (int) (4.5 * newSampleRate) + 8;

    delayLineL.clearQuick();
    delayLineL.insertMultiple (0, 0.0f, delayLength);
    delayLineR.clearQuick();
    delayLineR.insertMultiple (0, 0.0f, delayLength);

    writePos = 0;
    smoothedDelayL = smoothedDelayR = (float) (0.25 * newSampleRate);

    reset();

    agcAttackCoef = envelopeCoefficient (newSampleRate, 0.002);
    agcReleaseCoef = envelopeCoefficient (newSampleRate, 0.180);
    limiterAttackCoef = envelopeCoefficient (newSampleRate, 0.001);
    limiterReleaseCoef = envelopeCoefficient (newSampleRate, 0.100);
    duckAttackCoef = envelopeCoefficient (newSampleRate, 0.005);
    duckReleaseCoef = envelopeCoefficient (newSampleRate, 0.25);
    duckEnvelope = 0.0f;

    // Each smoother jumps to its present target: zero before the first block ever, so the first
    // block fades every gain in; the last block's targets after that.
    for (auto* smoother : { &dryGain, &wetGain, &feedbackGain, &widthSame, &widthCross, &satOutputGain, &panGainL, &panGainR, &duckAmount })
        smoother->reset (newSampleRate, 0.03);

    lfoPhase.fill (0.0);

    setUpCache = {};
    lfoRotatedSamples = -1;
    setUpCache.delaySmoothCoef = (float) (1.0 - std::exp (-1.0 / (newSampleRate * 0.08)));
    for (size_t k = 0; k < 4; ++k)
    {
        const double increment = lfoFrequencies[k] / newSampleRate;
        setUpCache.lfoIncrement[k] = increment;
        setUpCache.lfoStepCos[k] = std::cos (juce::MathConstants<double>::twoPi * increment);
        setUpCache.lfoStepSin[k] = std::sin (juce::MathConstants<double>::twoPi * increment);
    }
}

void DelayChain::reset() noexcept
{
    juce::FloatVectorOperations::clear (delayLineL.getRawDataPointer(), delayLength);
    juce::FloatVectorOperations::clear (delayLineR.getRawDataPointer(), delayLength);
    lowCutState = {};
    highCutState = {};
    agcEnvelope = 0.0f;
    limiterEnvelope = 0.0f;
}

DelayChain::Levels DelayChain::process (float* left, float* right, int numSamples, const Settings& settings, Scope& scope) noexcept
{
    return processBlock (left, right, numSamples, settings, scope, false);
}

DelayChain::Levels DelayChain::processBlock (float* left, float* right, int numSamples, const Settings& s, Scope& scope, bool samplesOnly) noexcept
{
    duckAmount.setTargetValue (s.duck);

    float delayTimeMs = s.time;
    if (s.sync)
    {
        const float beats = beatsForDivision (s.div);
        const float t = 60000.0f / juce::jmax (s.hostBpm, 20.0f) * beats;
        delayTimeMs = t < 20.0f ? 20.0f : juce::jmin (2000.0f, t);
    }

    auto& cache = setUpCache;
    if (! cache.shaperValid || cache.sat != s.sat || cache.satType != s.satType || ! juce::exactlyEqual (cache.drive, s.drive))
    {
        cache.shaper = setUpShaperBlock (s.sat, s.satType, s.drive);
        cache.sat = s.sat;
        cache.satType = s.satType;
        cache.drive = s.drive;
        cache.shaperValid = true;
    }
    const ShaperBlock& shaper = cache.shaper;
    const float smallSignalGain = shaper.smallSignalGain;

    float feedbackTarget = s.fb;
    if (! s.sat && ! s.agc)
        feedbackTarget = juce::jmin (0.97f, s.fb);

    if (s.hostPlaying)
    {
        wasPlaying = true;
        stoppedAfterPlay = false;
    }
    else if (wasPlaying)
    {
        wasPlaying = false;
        stoppedAfterPlay = true;
    }

    // Once the host has stopped, held high feedback dies away unless Go Crazy asks for it.
    if (stoppedAfterPlay && s.crazy < 0.01f)
        feedbackTarget = juce::jmin (0.85f, feedbackTarget);

    // The low cut is kept below Nyquist as well, which only matters at rates below 4.45 kHz, where
    // its top setting would otherwise make the filter unstable.
    if (! cache.filtersValid || ! juce::exactlyEqual (cache.hp, s.hp) || ! juce::exactlyEqual (cache.lp, s.lp) || ! juce::exactlyEqual (cache.res, s.res))
    {
        const float nyquistCap = (float) (0.45 * sampleRate);
        const float lowCutHz = juce::jmin (s.hp, nyquistCap);
        const float highCutHz = juce::jmin (s.lp, nyquistCap);
        const float lowCutQ = juce::jmax (0.1f, std::pow (10.0f, s.res * 0.6f / 20.0f) * 0.70710677f);
        const float highCutQ = juce::jmax (0.1f, std::pow (10.0f, s.res / 20.0f) * 0.70710677f);
        cache.lowCut = TptCoefficients::make (lowCutHz, lowCutQ, sampleRate);
        cache.highCut = TptCoefficients::make (highCutHz, highCutQ, sampleRate);
        cache.hp = s.hp;
        cache.lp = s.lp;
        cache.res = s.res;
        cache.filtersValid = true;
    }

    if (! cache.mixValid || ! juce::exactlyEqual (cache.mix, s.mix))
    {
        cache.mixCos = std::cos (s.mix * 1.5707964f);
        cache.mixSin = std::sin (s.mix * 1.5707964f);
        cache.mix = s.mix;
        cache.mixValid = true;
    }
    dryGain.setTargetValue (s.bypass ? 1.0f : (s.dryKill ? 0.0f : cache.mixCos));
    wetGain.setTargetValue (s.bypass ? 0.0f : cache.mixSin);
    feedbackGain.setTargetValue (feedbackTarget);
    widthSame.setTargetValue ((s.width + 1.0f) * 0.5f);
    widthCross.setTargetValue ((1.0f - s.width) * 0.5f);
    panGainL.setTargetValue (juce::jmin (1.0f - s.pan, 1.0f));
    panGainR.setTargetValue (juce::jmin (s.pan + 1.0f, 1.0f));

    // At crazy 0 the shaper and the gain after it have unity gain for small signals; at 1 the loop
    // keeps the shaper's full small-signal gain, reduced only by k.
    const float k = s.sat ? 1.0f / (s.drive * 0.35f + 1.0f) : 1.0f;
    if (! cache.gainsValid || ! juce::exactlyEqual (cache.smallSignalGain, smallSignalGain) || ! juce::exactlyEqual (cache.k, k) || ! juce::exactlyEqual (cache.crazy, s.crazy))
    {
        const float inverseGain = 1.0f / smallSignalGain;
        cache.satOutputTarget = inverseGain * std::pow (k / inverseGain, s.crazy);
        cache.makeupGain = std::pow (std::sqrt (juce::jmin (4.0f, smallSignalGain)), 1.0f - s.crazy);
        cache.smallSignalGain = smallSignalGain;
        cache.k = k;
        cache.crazy = s.crazy;
        cache.gainsValid = true;
    }
    satOutputGain.setTargetValue (cache.satOutputTarget);

    BlockSettings b;
    b.pingpong = s.pingpong;
    b.agc = s.agc;
    b.makeupGain = cache.makeupGain;
    b.delayTargetSamples = (float) (delayTimeMs * 0.001 * sampleRate);
    b.delaySmoothCoef = cache.delaySmoothCoef;
    b.wobbleSlowDepth = (float) sampleRate * (s.wob * 0.0035f);
    b.wobbleFastDepth = (float) sampleRate * (s.wob * 0.00025f);
    for (size_t j = 0; j < 4; ++j)
    {
        b.lfoIncrement[j] = cache.lfoIncrement[j];
        b.lfoStepCos[j] = cache.lfoStepCos[j];
        b.lfoStepSin[j] = cache.lfoStepSin[j];
    }
    b.agcThreshold = minusFourteenDb;
    b.limiterThreshold = minusOneDb;
    b.maxDelay = (float) (delayLength - 4);
    b.shaper = shaper.settings;
    b.lowCut = cache.lowCut;
    b.highCut = cache.highCut;
    b.scopePos = scope.writePos.load (std::memory_order_relaxed);

    for (int done = 0; done < numSamples;)
    {
        int n = juce::jmin (chunkSize, numSamples - done);

        // Every read of the coming samples lies at least this far back: the smoothed delays move
        // monotonically towards the target, and the wobble adds at most its two depths.
        const float nearest = std::min ({ smoothedDelayL, smoothedDelayR, b.delayTargetSamples, b.maxDelay })
                              - b.wobbleSlowDepth - b.wobbleFastDepth - 1.0f;
        const int reach = std::isfinite (smoothedDelayL + smoothedDelayR) && nearest >= 9.0f ? (int) nearest - 1 : 0;

        if (reach >= 8 && ! samplesOnly)
        {
            n = juce::jmin (n, reach);
            processChunk (left + done, right + done, n, b, scope);
        }
        else
        {
            processSamples (left + done, right + done, n, b, scope);
        }

        scope.writePos.store (b.scopePos, std::memory_order_relaxed);
        done += n;
    }

    Levels levels;
    levels.peakL = b.blockPeakL;
    levels.peakR = b.blockPeakR;
    if (s.agc)
        levels.gainReductionDb = b.minAgcGain > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (b.minAgcGain)) : -60.0f;
    return levels;
}
