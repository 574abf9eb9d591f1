#pragma once

#include "engine/DelayChain.h"

#include <algorithm>
#include <cmath>

// What the chunked loop (DelayChainChunks.cpp) and the per-sample loop (DelayChainSamples.cpp)
// share: the values of a block and the steps both take, so that the two loops do the same
// arithmetic.

struct DelayChain::BlockSettings
{
    bool pingpong = true;
    bool agc = true;
    float makeupGain = 1.0f;
    float delayTargetSamples = 0.0f;
    float delaySmoothCoef = 0.0f;
    float wobbleSlowDepth = 0.0f;
    float wobbleFastDepth = 0.0f;
    double lfoIncrement[4] {};
    double lfoStepCos[4] {}; // the wobble oscillators' rotation per sample
    double lfoStepSin[4] {};
    float agcThreshold = 0.0f;
    float limiterThreshold = 0.0f;
    float maxDelay = 0.0f;
    ShaperSettings shaper;
    TptCoefficients lowCut, highCut;

    float minAgcGain = 1.0f;
    float blockPeakL = 0.0f;
    float blockPeakR = 0.0f;
    int scopePos = 0;
};

namespace DelayChainSteps
{
// A host that hands over a NaN or an infinity would otherwise poison the delay lines and the
// filter states for good; such samples count as silence.
inline float finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// One step of the delay-time glide towards its target. In single precision the one-pole step
// stalls once it falls below half a unit in the last place, short of the target (up to 15 samples
// for 2 s at 48 kHz, 240 at 192 kHz), and every echo would come that much early. From there the
// glide goes on by one unit in the last place per sample, the size its own last steps had, and
// so comes to rest on the target exactly without a jump in the read position.
inline float glideStep (float smoothed, float target, float coef) noexcept
{
    const float next = smoothed + (target - smoothed) * coef;
    return juce::exactlyEqual (next, smoothed) ? std::nextafter (smoothed, target) : next;
}

// Read positions closer than one sample, or NaN, read one sample back; nothing reads further
// back than the line holds.
inline float clampDelay (float d, float maxDelay) noexcept
{
    return d >= 1.0f ? std::min (d, maxDelay) : 1.0f;
}

// The value delaySamples before writeIndex, linearly interpolated between its two neighbours.
// With delaySamples at 1 or more the slot about to be written never enters with a weight.
inline float readLine (const float* line, int length, int writeIndex, float delaySamples) noexcept
{
    float pos = (float) writeIndex - delaySamples;

    while (pos < 0.0f)
        pos += (float) length;

    int i = (int) pos;
    const float frac = pos - (float) i;

    // A position a hair below zero becomes exactly the length once the length is added in
    // single precision; that is the start of the line again.
    if (i >= length)
        i -= length;

    const int j = i + 1 == length ? 0 : i + 1;
    return (line[j] - line[i]) * frac + line[i];
}

// One step of a peak follower: attack when the level rises above the envelope, release otherwise.
inline float followEnvelope (float envelope, float level, float attack, float release) noexcept
{
    const float c = level > envelope ? attack : release;
    return (1.0f - c) * level + c * envelope;
}

// The same step with both outcomes worked out before the comparison picks one, so that the
// comparison does not lengthen the envelope's recursion in the chunk's loops; 1 - attack and
// 1 - release are the same single-precision values the step above forms.
struct EnvelopeFollower
{
    float attack, release, attackRest, releaseRest;

    EnvelopeFollower (float attackCoef, float releaseCoef) noexcept
        : attack (attackCoef)
        , release (releaseCoef)
        , attackRest (1.0f - attackCoef)
        , releaseRest (1.0f - releaseCoef)
    {
    }

    float operator() (float envelope, float level) const noexcept
    {
        const float rising = attackRest * level + attack * envelope;
        const float falling = releaseRest * level + release * envelope;
        return level > envelope ? rising : falling;
    }
};

inline float clampToUnit (float x) noexcept
{
    return x < -1.0f ? -1.0f : std::min (1.0f, x);
}

inline float peakOf (float a, float b) noexcept
{
    return std::max (std::abs (a), std::abs (b));
}
} // namespace DelayChainSteps
