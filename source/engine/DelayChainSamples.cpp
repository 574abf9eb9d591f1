/*
 * Runs the delay chain one sample at a time. Each sample is made finite, the delay times glide
 * toward their target, and four sine oscillators wobble the read positions. The two lines are read
 * with interpolation, filtered, saturated and optionally gain-controlled, and the result goes to
 * the scope and back into the lines. The sample is then mixed with the dry signal, ducked and
 * limited. Smoothed delays, oscillator phases, filter states, envelopes and writePos carry over
 * between samples, while b collects the block's smallest AGC gain, output peaks and scope
 * position.
 */
#include "engine/DelayChainSteps.h"

#include <algorithm>
#include <cmath>

using namespace DelayChainSteps;

// The chain one sample after the other, for delays shorter than a useful chunk: the same
// arithmetic, with the library's sine and curve functions. Only rates below about 620 Hz, far
// below any host's, have a delay that short (20 ms less the wobble's reach).
void DelayChain::processSamples (float* left, float* right, int numSamples, BlockSettings& b, Scope& scope) noexcept
{
    float* lineL = delayLineL.getRawDataPointer();
    float* lineR = delayLineR.getRawDataPointer();

    for (int n = 0; n < numSamples; ++n)
    {
        const float inL = finiteOrSilence (left[n]);
        const float inR = finiteOrSilence (right[n]);

        // Both channels glide toward the same target, so their offsets differ only by the wobble
        // added below.
        smoothedDelayL = glideStep (smoothedDelayL, b.delayTargetSamples, b.delaySmoothCoef);
        smoothedDelayR = glideStep (smoothedDelayR, b.delayTargetSamples, b.delaySmoothCoef);

        float sines[4];
        // One subtraction keeps each phase in [0, 1) only while every increment stays below 1.
        for (size_t j = 0; j < 4; ++j)
        {
            sines[j] = (float) std::sin (juce::MathConstants<double>::twoPi * lfoPhase[j]);
            lfoPhase[j] += b.lfoIncrement[j];
            if (lfoPhase[j] >= 1.0)
                lfoPhase[j] -= 1.0;
        }

        // Left sums oscillators 2 (fast) and 0 (slow), and right sums 1 and 3, so the channels
        // wobble independently. Clamping keeps each read at least one sample back.
        const float dL = clampDelay (b.wobbleFastDepth * sines[2] + b.wobbleSlowDepth * sines[0] + smoothedDelayL, b.maxDelay);
        const float dR = clampDelay (b.wobbleSlowDepth * sines[1] + b.wobbleFastDepth * sines[3] + smoothedDelayR, b.maxDelay);

        // Both reads happen before this sample's write at writePos, so a delay of exactly one
        // sample reads the previous write.
        const float readL = readLine (lineL, delayLength, writePos, dL);
        const float readR = readLine (lineR, delayLength, writePos, dR);

        const float fL = tptLowpass (highCutState[0], b.highCut, tptHighpass (lowCutState[0], b.lowCut, readL));
        const float fR = tptLowpass (highCutState[1], b.highCut, tptHighpass (lowCutState[1], b.lowCut, readR));

        const float g = satOutputGain.getNextValue();
        float wetL = shapeSaturation (fL, b.shaper) * g;
        float wetR = shapeSaturation (fR, b.shaper) * g;

        if (b.agc)
        {
            agcEnvelope = followEnvelope (agcEnvelope, peakOf (wetL, wetR), agcAttackCoef, agcReleaseCoef);
            // With the envelope at 0.8 and a threshold of 0.5, a = 0.625, which brings the peak
            // down to the threshold.
            const float a = agcEnvelope > b.agcThreshold ? b.agcThreshold / agcEnvelope : 1.0f;
            wetL *= a;
            wetR *= a;
            b.minAgcGain = std::min (a, b.minAgcGain);
        }

        scope.left[(size_t) b.scopePos].store (wetL, std::memory_order_relaxed);
        scope.right[(size_t) b.scopePos].store (wetR, std::memory_order_relaxed);
        // The mask wraps the position only when scopeSize is a power of two.
        b.scopePos = (b.scopePos + 1) & (scopeSize - 1);

        const float f = feedbackGain.getNextValue();
        if (b.pingpong)
        {
            // The input enters the left line only; the right line takes the left echo at unity and
            // the feedback returns squared, so repeats alternate left, right with gains 1, 1, f², f², ...
            lineL[writePos] = f * f * wetR + (inR + inL) * 0.5f;
            lineR[writePos] = wetL;
        }
        else
        {
            lineL[writePos] = f * wetL + inL;
            lineR[writePos] = f * wetR + inR;
        }

        if (++writePos == delayLength)
            writePos = 0;

        const float s = widthSame.getNextValue();
        const float c = widthCross.getNextValue();
        // s weights a channel's own echo and c weights the other channel's, then the pan gain
        // scales each side.
        const float eL = (s * wetL + c * wetR) * panGainL.getNextValue();
        const float eR = (s * wetR + c * wetL) * panGainR.getNextValue();

        duckEnvelope = followEnvelope (duckEnvelope, peakOf (inL, inR), duckAttackCoef, duckReleaseCoef);
        // The envelope reaches full ducking at 0.25. For example, an envelope of 0.1 with a duck
        // amount of 0.5 gives 1 − 0.5 × 0.4 = 0.8.
        const float duckGain = 1.0f - duckAmount.getNextValue() * std::min (4.0f * duckEnvelope, 1.0f);

        const float d = dryGain.getNextValue();
        const float w = wetGain.getNextValue() * duckGain * b.makeupGain;
        const float outL = d * inL + w * eL;
        const float outR = d * inR + w * eR;

        limiterEnvelope = followEnvelope (limiterEnvelope, peakOf (outL, outR), limiterAttackCoef, limiterReleaseCoef);
        // Above the threshold the gain is threshold divided by envelope, so the followed peak is
        // held at the threshold.
        const float lg = limiterEnvelope > b.limiterThreshold ? b.limiterThreshold / limiterEnvelope : 1.0f;

        // The hard clamp catches what the limiter's attack lets through, and the block peaks are
        // measured after it.
        left[n] = clampToUnit (lg * outL);
        right[n] = clampToUnit (lg * outR);
        b.blockPeakL = std::max (std::abs (left[n]), b.blockPeakL);
        b.blockPeakR = std::max (std::abs (right[n]), b.blockPeakR);
    }
}
