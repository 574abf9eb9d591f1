#include "engine/DelayChainSteps.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The chain in chunks of up to chunkSize samples, each step over the whole chunk before the next
// (see DelayChain.h for when that order is valid), with the filters' and the wobble's recursions
// left and right side by side and the rest four samples at a time.

// The chunked loop is built for AVX2 and for the baseline, chosen when the library loads.
// Neither uses fused multiply-add, so both give the same results. ThreadSanitizer builds take the
// baseline only: the loader runs the clones' resolver before the sanitizer's runtime is ready.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__SANITIZE_THREAD__)
    #define TAMSEL_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
    #define TAMSEL_AVX2_CLONES
#endif

using namespace DelayChainSteps;

namespace
{
using Float2 = float __attribute__ ((vector_size (8)));
using Float4 = float __attribute__ ((vector_size (16)));
using Double2 = double __attribute__ ((vector_size (16)));
using Int4 = int __attribute__ ((vector_size (16)));

// Where each sample of a chunk reads its delay line: readLine's arithmetic (after clampDelay),
// four samples at a time. The read position needs at most one addition of the length, since the
// clamped delay never exceeds the length and the write index is never negative.
inline void locateReads (const float* delays, int numSamples, int firstWrite, int length, float maxDelay, int* index, int* next, float* fraction) noexcept
{
    const Float4 lengthF { (float) length, (float) length, (float) length, (float) length };
    const Int4 lengthI { length, length, length, length };
    const Float4 maxD { maxDelay, maxDelay, maxDelay, maxDelay };
    const Float4 one { 1.0f, 1.0f, 1.0f, 1.0f };
    Int4 w = Int4 { firstWrite, firstWrite + 1, firstWrite + 2, firstWrite + 3 };
    w = w >= lengthI ? w - lengthI : w;

    // The arrays hold a whole chunk, so the last group of four may run past numSamples.
    for (int i = 0; i < numSamples; i += 4)
    {
        Float4 d;
        __builtin_memcpy (&d, delays + i, sizeof (d));
        d = d >= 1.0f ? (maxD < d ? maxD : d) : one;

        Float4 pos = __builtin_convertvector(w, Float4) - d;
        pos = pos < 0.0f ? pos + lengthF : pos;
        Int4 at = __builtin_convertvector(pos, Int4);
        const Float4 frac = pos - __builtin_convertvector(at, Float4);
        at = at >= lengthI ? at - lengthI : at;
        Int4 after = at + 1;
        after = after == lengthI ? Int4 {} : after;

        __builtin_memcpy (index + i, &at, sizeof (at));
        __builtin_memcpy (next + i, &after, sizeof (after));
        __builtin_memcpy (fraction + i, &frac, sizeof (frac));

        w += 4;
        w = w >= lengthI ? w - lengthI : w;
    }
}

// The smoother's values for the chunk. A resting smoother's array is filled in full once and kept
// while it rests at that value (resting is NaN while the array holds anything else).
template <typename Smoother, size_t size>
void fillSmoothed (Smoother& smoother, std::array<float, size>& out, float& resting, int numSamples) noexcept
{
    if (! smoother.isSmoothing())
    {
        const float target = smoother.getTargetValue();
        if (! juce::exactlyEqual (resting, target))
        {
            out.fill (target);
            resting = target;
        }
        return;
    }

    resting = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = smoother.getNextValue();
}
} // namespace

TAMSEL_AVX2_CLONES void DelayChain::processChunk (float* left, float* right, int numSamples, BlockSettings& b, Scope& scope) noexcept
{
    auto& k = chunk;
    const int n = numSamples;

    for (int i = 0; i < n; ++i)
    {
        k.inL[(size_t) i] = finiteOrSilence (left[i]);
        k.inR[(size_t) i] = finiteOrSilence (right[i]);
    }

    fillSmoothed (satOutputGain, k.satGain, k.restingGain[0], n);
    fillSmoothed (feedbackGain, k.feedback, k.restingGain[1], n);
    fillSmoothed (widthSame, k.same, k.restingGain[2], n);
    fillSmoothed (widthCross, k.cross, k.restingGain[3], n);
    fillSmoothed (panGainL, k.panL, k.restingGain[4], n);
    fillSmoothed (panGainR, k.panR, k.restingGain[5], n);
    fillSmoothed (duckAmount, k.duck, k.restingGain[6], n);
    fillSmoothed (dryGain, k.dry, k.restingGain[7], n);
    fillSmoothed (wetGain, k.wet, k.restingGain[8], n);

    // Read positions. Both smoothed delays follow one target, so they are nearly always equal and
    // one glide serves both; on the target the glide has come to rest.
    float* dL = k.delayL.data();
    float* dR = k.delayR.data();
    const auto glide = [&b, n] (float& smoothed, float* out)
    {
        const float target = b.delayTargetSamples;
        const float coef = b.delaySmoothCoef;
        float s = smoothed;
        if (juce::exactlyEqual (s, target))
        {
            std::fill_n (out, n, s);
            return;
        }
        for (int i = 0; i < n; ++i)
        {
            s = glideStep (s, target, coef);
            out[i] = s;
        }
        smoothed = s;
    };

    if (juce::exactlyEqual (smoothedDelayL, smoothedDelayR))
    {
        glide (smoothedDelayL, dL);
        smoothedDelayR = smoothedDelayL;
        std::copy_n (dL, n, dR);
    }
    else
    {
        glide (smoothedDelayL, dL);
        glide (smoothedDelayR, dR);
    }

    // The wobble phases advance exactly as the per-sample loop advances them. The four sines turn
    // by a rotation per sample in double precision and are computed afresh from the phases at
    // least every 8192 samples, so they stay far closer to the sines of the phases than the
    // single precision they are used in. Without wobble the sines would only be multiplied by
    // zero. Oscillators 0 and 1 share one register, 2 and 3 another.
    {
        Double2 p01 { lfoPhase[0], lfoPhase[1] }, p23 { lfoPhase[2], lfoPhase[3] };
        const Double2 inc01 { b.lfoIncrement[0], b.lfoIncrement[1] }, inc23 { b.lfoIncrement[2], b.lfoIncrement[3] };

        const bool wobbling = ! juce::exactlyEqual (b.wobbleSlowDepth, 0.0f) || ! juce::exactlyEqual (b.wobbleFastDepth, 0.0f);
        if (wobbling)
        {
            if (lfoRotatedSamples < 0 || lfoRotatedSamples > 8192 || lfoRotatorPhase != lfoPhase)
            {
                constexpr double twoPi = juce::MathConstants<double>::twoPi;
                for (size_t j = 0; j < 4; ++j)
                {
                    lfoSin[j] = std::sin (twoPi * lfoPhase[j]);
                    lfoCos[j] = std::cos (twoPi * lfoPhase[j]);
                }
                lfoRotatedSamples = 0;
            }

            Double2 sn01 { lfoSin[0], lfoSin[1] }, sn23 { lfoSin[2], lfoSin[3] };
            Double2 cs01 { lfoCos[0], lfoCos[1] }, cs23 { lfoCos[2], lfoCos[3] };
            const Double2 c01 { b.lfoStepCos[0], b.lfoStepCos[1] }, c23 { b.lfoStepCos[2], b.lfoStepCos[3] };
            const Double2 s01 { b.lfoStepSin[0], b.lfoStepSin[1] }, s23 { b.lfoStepSin[2], b.lfoStepSin[3] };
            const float slow = b.wobbleSlowDepth;
            const float fast = b.wobbleFastDepth;

            for (int i = 0; i < n; ++i)
            {
                const auto sines01 = __builtin_convertvector(sn01, Float2);
                const auto sines23 = __builtin_convertvector(sn23, Float2);
                dL[i] = fast * sines23[0] + slow * sines01[0] + dL[i];
                dR[i] = slow * sines01[1] + fast * sines23[1] + dR[i];

                const Double2 next01 = sn01 * c01 + cs01 * s01;
                const Double2 next23 = sn23 * c23 + cs23 * s23;
                cs01 = cs01 * c01 - sn01 * s01;
                cs23 = cs23 * c23 - sn23 * s23;
                sn01 = next01;
                sn23 = next23;
            }

            lfoSin = { sn01[0], sn01[1], sn23[0], sn23[1] };
            lfoCos = { cs01[0], cs01[1], cs23[0], cs23[1] };
            lfoRotatedSamples += n;
        }

        // A phase wraps once every few thousand samples at most; a chunk in which none can wrap
        // takes the plain additions, which give the same phases without the test.
        const Double2 reach01 = p01 + inc01 * (double) (n + 1), reach23 = p23 + inc23 * (double) (n + 1);
        if (std::max ({ reach01[0], reach01[1], reach23[0], reach23[1] }) < 0.999999)
        {
            for (int i = 0; i < n; ++i)
            {
                p01 += inc01;
                p23 += inc23;
            }
        }
        else
        {
            const auto step = [] (Double2 phase, Double2 increment)
            {
                phase += increment;
                return phase >= 1.0 ? phase - 1.0 : phase;
            };
            for (int i = 0; i < n; ++i)
            {
                p01 = step (p01, inc01);
                p23 = step (p23, inc23);
            }
        }

        lfoRotatorPhase = { p01[0], p01[1], p23[0], p23[1] };
        if (! wobbling)
            lfoRotatedSamples = -1;
        lfoPhase = { p01[0], p01[1], p23[0], p23[1] };
    }

    // Delay reads and the two filters, left and right side by side in one register: the filters'
    // recursions are the slowest chain of the chunk.
    locateReads (dL, n, writePos, delayLength, b.maxDelay, k.indexL.data(), k.nextL.data(), k.fractionL.data());
    locateReads (dR, n, writePos, delayLength, b.maxDelay, k.indexR.data(), k.nextR.data(), k.fractionR.data());
    {
        const float* lineL = delayLineL.getRawDataPointer();
        const float* lineR = delayLineR.getRawDataPointer();
        const auto coefficients = [] (const TptCoefficients& c)
        {
            return std::array<Float4, 3> { Float4 { c.g, c.g, c.g, c.g }, Float4 { c.gPlusR2, c.gPlusR2, c.gPlusR2, c.gPlusR2 }, Float4 { c.h, c.h, c.h, c.h } };
        };
        const auto [lowG, lowGR, lowH] = coefficients (b.lowCut);
        const auto [highG, highGR, highH] = coefficients (b.highCut);
        Float4 lowS1 { lowCutState[0].s1, lowCutState[1].s1, 0.0f, 0.0f };
        Float4 lowS2 { lowCutState[0].s2, lowCutState[1].s2, 0.0f, 0.0f };
        Float4 highS1 { highCutState[0].s1, highCutState[1].s1, 0.0f, 0.0f };
        Float4 highS2 { highCutState[0].s2, highCutState[1].s2, 0.0f, 0.0f };

        for (int i = 0; i < n; ++i)
        {
            const auto si = (size_t) i;
            const float atL = lineL[k.indexL[si]], atR = lineR[k.indexR[si]];
            const Float4 x { (lineL[k.nextL[si]] - atL) * k.fractionL[si] + atL,
                             (lineR[k.nextR[si]] - atR) * k.fractionR[si] + atR,
                             0.0f,
                             0.0f };

            // the framework filter's arithmetic, as in TptFilter.h
            const Float4 lowHP = lowH * (x - lowS1 * lowGR - lowS2);
            const Float4 lowBP = lowHP * lowG + lowS1;
            lowS1 = lowHP * lowG + lowBP;
            const Float4 lowLP = lowBP * lowG + lowS2;
            lowS2 = lowBP * lowG + lowLP;

            const Float4 highHP = highH * (lowHP - highS1 * highGR - highS2);
            const Float4 highBP = highHP * highG + highS1;
            highS1 = highHP * highG + highBP;
            const Float4 highLP = highBP * highG + highS2;
            highS2 = highBP * highG + highLP;

            k.filteredL[si] = highLP[0];
            k.filteredR[si] = highLP[1];
        }

        lowCutState = { TptState { lowS1[0], lowS2[0] }, TptState { lowS1[1], lowS2[1] } };
        highCutState = { TptState { highS1[0], highS2[0] }, TptState { highS1[1], highS2[1] } };
    }

    shapeSaturationBlock (k.filteredL.data(), k.satGain.data(), k.wetL.data(), n, b.shaper);
    shapeSaturationBlock (k.filteredR.data(), k.satGain.data(), k.wetR.data(), n, b.shaper);

    // The rest in three passes: the Auto Gain and ducking envelopes one sample after the other,
    // then everything that needs no recursion four samples at a time, then the limiter's envelope,
    // the clip and the scope one sample after the other.
    const int groups = (n + 3) / 4; // the arrays hold a whole chunk, so groups of four may run past n
    const auto load = [] (const std::array<float, chunkSize>& values, int group)
    {
        Float4 v;
        __builtin_memcpy (&v, values.data() + group * 4, sizeof (v));
        return v;
    };
    const auto store = [] (std::array<float, chunkSize>& values, int group, Float4 v)
    {
        __builtin_memcpy (values.data() + group * 4, &v, sizeof (v));
    };
    const auto peak = [] (Float4 x, Float4 y)
    {
        x = x < 0.0f ? -x : x;
        y = y < 0.0f ? -y : y;
        return x < y ? y : x;
    };

    for (int g = 0; g < groups; ++g)
    {
        store (k.wetLevel, g, peak (load (k.wetL, g), load (k.wetR, g)));
        store (k.inputLevel, g, peak (load (k.inL, g), load (k.inR, g)));
    }

    {
        const EnvelopeFollower agcFollower (agcAttackCoef, agcReleaseCoef);
        const EnvelopeFollower duckFollower (duckAttackCoef, duckReleaseCoef);
        const float agcThreshold = b.agcThreshold;
        float agcEnv = agcEnvelope, duckEnv = duckEnvelope, minAgcGain = b.minAgcGain;

        for (int i = 0; i < n; ++i)
        {
            const auto si = (size_t) i;
            if (b.agc)
            {
                agcEnv = agcFollower (agcEnv, k.wetLevel[si]);
                const float a = agcEnv > agcThreshold ? agcThreshold / agcEnv : 1.0f;
                k.agcGain[si] = a;
                minAgcGain = std::min (a, minAgcGain);
            }
            duckEnv = duckFollower (duckEnv, k.inputLevel[si]);
            k.duckDepth[si] = std::min (4.0f * duckEnv, 1.0f);
        }

        agcEnvelope = agcEnv;
        duckEnvelope = duckEnv;
        b.minAgcGain = minAgcGain;
    }

    {
        const float makeup = b.makeupGain;

        for (int g = 0; g < groups; ++g)
        {
            Float4 wetL = load (k.wetL, g), wetR = load (k.wetR, g);
            if (b.agc)
            {
                const Float4 a = load (k.agcGain, g);
                wetL *= a;
                wetR *= a;
                store (k.wetL, g, wetL);
                store (k.wetR, g, wetR);
            }

            const Float4 inL = load (k.inL, g), inR = load (k.inR, g);
            const Float4 f = load (k.feedback, g);
            if (b.pingpong)
            {
                // The input enters the left line only; the right line takes the left echo at unity
                // and the feedback returns squared: repeats alternate left, right with gains 1, 1, f², f², ...
                store (k.writeL, g, f * f * wetR + (inR + inL) * 0.5f);
                store (k.writeR, g, wetL);
            }
            else
            {
                store (k.writeL, g, f * wetL + inL);
                store (k.writeR, g, f * wetR + inR);
            }

            const Float4 s = load (k.same, g), c = load (k.cross, g);
            const Float4 eL = (s * wetL + c * wetR) * load (k.panL, g);
            const Float4 eR = (s * wetR + c * wetL) * load (k.panR, g);
            const Float4 duckGain = 1.0f - load (k.duck, g) * load (k.duckDepth, g);
            const Float4 d = load (k.dry, g);
            const Float4 wet = load (k.wet, g) * duckGain * makeup;
            const Float4 outL = d * inL + wet * eL;
            const Float4 outR = d * inR + wet * eR;
            store (k.outL, g, outL);
            store (k.outR, g, outR);

            store (k.outPeak, g, peak (outL, outR));
        }
    }

    // the lines take the chunk's writes in at most two runs, around the end of the ring
    {
        const auto first = (size_t) std::min (n, delayLength - writePos);
        const auto rest = (size_t) n - first;
        float* lineL = delayLineL.getRawDataPointer();
        float* lineR = delayLineR.getRawDataPointer();
        std::copy_n (k.writeL.data(), first, lineL + writePos);
        std::copy_n (k.writeR.data(), first, lineR + writePos);
        std::copy_n (k.writeL.data() + first, rest, lineL);
        std::copy_n (k.writeR.data() + first, rest, lineR);
        writePos = rest > 0 ? (int) rest : writePos + (int) first;
        if (writePos == delayLength)
            writePos = 0;
    }

    {
        const EnvelopeFollower limiterFollower (limiterAttackCoef, limiterReleaseCoef);
        const float limiterThreshold = b.limiterThreshold;
        float limiterEnv = limiterEnvelope, peakL = b.blockPeakL, peakR = b.blockPeakR;
        int scopePos = b.scopePos;
        auto* const ringL = scope.left.data();
        auto* const ringR = scope.right.data();

        for (int i = 0; i < n; ++i)
        {
            const auto si = (size_t) i;
            ringL[scopePos].store (k.wetL[si], std::memory_order_relaxed);
            ringR[scopePos].store (k.wetR[si], std::memory_order_relaxed);
            scopePos = (scopePos + 1) & (scopeSize - 1);

            limiterEnv = limiterFollower (limiterEnv, k.outPeak[si]);
            const float lg = limiterEnv > limiterThreshold ? limiterThreshold / limiterEnv : 1.0f;

            const float yL = clampToUnit (lg * k.outL[si]);
            const float yR = clampToUnit (lg * k.outR[si]);
            left[i] = yL;
            right[i] = yR;
            peakL = std::max (std::abs (yL), peakL);
            peakR = std::max (std::abs (yR), peakR);
        }

        limiterEnvelope = limiterEnv;
        b.blockPeakL = peakL;
        b.blockPeakR = peakR;
        b.scopePos = scopePos;
    }
}
