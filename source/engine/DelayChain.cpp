#include "engine/ParameterLayout.h"
#include "engine/Shaper.h"
#include "engine/TamselAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The delay signal chain: prepareToPlay sizes and resets the signal state, processBlock sets up the
// block, runs the echo loop (in chunks, or sample by sample for very short delays) and publishes
// meters, transport values and the scope.
//
// Precision is part of the sound: the signal, the filters, envelopes, smoothers and gains are
// single precision; the sample rate, the four wobble phases, their increments and their sines are
// double precision, each sine rounded to float before use.

namespace
{
constexpr double lfoFrequencies[4] { 0.61, 0.53, 3.7, 4.1 };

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

// -14 dB and -1 dB, as single-precision powers of ten.
const float minusFourteenDb = std::pow (10.0f, -0.7f);
const float minusOneDb = std::pow (10.0f, -0.05f);

// exp(-1 / (sr × T)) with sr × T formed in double and the rest in single precision.
float envelopeCoefficient (double sr, double seconds)
{
    return std::exp (-1.0f / (float) (sr * seconds));
}

// A host that hands over a NaN or an infinity would otherwise poison the delay lines and the
// filter states for good; such samples count as silence.
inline float finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// The value delaySamples before writeIndex, linearly interpolated between its two neighbours.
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

// The smoother's values for the chunk. A resting smoother's array is filled in full once and kept
// while it rests at that value (resting is NaN while the array holds anything else).
template <size_t size>
void fillSmoothed (TamselAudioProcessor::LinearSmoother& smoother, std::array<float, size>& out, float& resting, int numSamples) noexcept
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

inline float clampToUnit (float x) noexcept
{
    return x < -1.0f ? -1.0f : std::min (1.0f, x);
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

inline float peakOf (float a, float b) noexcept
{
    return std::max (std::abs (a), std::abs (b));
}
} // namespace

void TamselAudioProcessor::prepareToPlay (double newSampleRate, int)
{
    // No host gives a rate that is not positive; should one do so, the processor stays unprepared
    // and hands audio back untouched.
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

    lowCutState = {};
    highCutState = {};

    agcAttackCoef = envelopeCoefficient (newSampleRate, 0.002);
    agcReleaseCoef = envelopeCoefficient (newSampleRate, 0.180);
    limiterAttackCoef = envelopeCoefficient (newSampleRate, 0.001);
    limiterReleaseCoef = envelopeCoefficient (newSampleRate, 0.100);
    duckAttackCoef = envelopeCoefficient (newSampleRate, 0.005);
    duckReleaseCoef = envelopeCoefficient (newSampleRate, 0.25);
    agcEnvelope = limiterEnvelope = duckEnvelope = 0.0f;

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

float TamselAudioProcessor::shapeSample (float x) const noexcept
{
    return shapeSaturation (x, { satEnabled, currentSatType, driveGain, shaperNorm });
}

struct TamselAudioProcessor::BlockSettings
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

void TamselAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) TAMSEL_NONBLOCKING
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();

    if (getTotalNumOutputChannels() < 2 || buffer.getNumChannels() < 2 || numSamples <= 0 || delayLength == 0)
        return;

    if (getTotalNumInputChannels() == 1 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    if (clearRequested.exchange (false))
    {
        juce::FloatVectorOperations::clear (delayLineL.getRawDataPointer(), delayLength);
        juce::FloatVectorOperations::clear (delayLineR.getRawDataPointer(), delayLength);
        lowCutState = {};
        highCutState = {};
        agcEnvelope = 0.0f;
        limiterEnvelope = 0.0f;
    }

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            // A tempo that is not a finite number above zero (a buggy host's NaN, 0, a negative
            // or infinite value, or one beyond float) is no tempo: the last valid one stays.
            if (const auto bpm = position->getBpm(); bpm && *bpm > 0.0 && *bpm <= std::numeric_limits<float>::max())
                if (const auto tempo = (float) *bpm; tempo > 0.0f)
                    hostBpm = tempo;

            hostPlaying = position->getIsPlaying();

            if (const auto seconds = position->getTimeInSeconds())
                hostTimeSeconds = *seconds;
        }
    }

    const auto& values = parameterValues;
    const bool pingpong = values.pingpong.load() > 0.5f;
    const bool bypass = values.bypass.load() > 0.5f;
    const bool agc = values.agc.load() > 0.5f;
    const bool dryKill = values.dryKill.load() > 0.5f;
    const bool sync = values.sync.load() > 0.5f;
    const int div = (int) values.div.load();
    satEnabled = values.sat.load() > 0.5f;
    currentSatType = (int) values.satType.load();
    const float drive = values.drive.load();
    const float fb = values.fb.load();
    const float mix = values.mix.load();
    const float width = values.width.load();
    const float wob = values.wob.load();
    const float crazy = values.crazy.load();
    const float pan = values.pan.load();
    const float duck = values.duck.load();
    duckAmount.setTargetValue (duck);
    const float res = values.res.load();
    const float hp = values.hp.load();
    const float lp = values.lp.load();
    const float time = values.time.load();

    float delayTimeMs = time;
    if (sync)
    {
        const float beats = beatsForDivision (div);
        const float t = 60000.0f / juce::jmax (hostBpm.load(), 20.0f) * beats;
        delayTimeMs = t < 20.0f ? 20.0f : juce::jmin (2000.0f, t);
    }

    auto& cache = setUpCache;
    if (! cache.shaperValid || cache.sat != satEnabled || cache.satType != currentSatType || ! juce::exactlyEqual (cache.drive, drive))
    {
        cache.shaper = setUpShaperBlock (satEnabled, currentSatType, drive);
        cache.sat = satEnabled;
        cache.satType = currentSatType;
        cache.drive = drive;
        cache.shaperValid = true;
    }
    const ShaperBlock& shaper = cache.shaper;
    driveGain = shaper.settings.driveGain;
    shaperNorm = shaper.settings.norm;
    const float smallSignalGain = shaper.smallSignalGain;

    float feedbackTarget = fb;
    if (! satEnabled && ! agc)
        feedbackTarget = juce::jmin (0.97f, fb);

    if (hostPlaying.load())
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
    if (stoppedAfterPlay && crazy < 0.01f)
        feedbackTarget = juce::jmin (0.85f, feedbackTarget);

    // The low cut is kept below Nyquist as well, which only matters at rates below 4.45 kHz, where
    // its top setting would otherwise make the filter unstable.
    if (! cache.filtersValid || ! juce::exactlyEqual (cache.hp, hp) || ! juce::exactlyEqual (cache.lp, lp) || ! juce::exactlyEqual (cache.res, res))
    {
        const float nyquistCap = (float) (0.45 * sampleRate);
        const float lowCutHz = juce::jmin (hp, nyquistCap);
        const float highCutHz = juce::jmin (lp, nyquistCap);
        const float lowCutQ = juce::jmax (0.1f, std::pow (10.0f, res * 0.6f / 20.0f) * 0.70710677f);
        const float highCutQ = juce::jmax (0.1f, std::pow (10.0f, res / 20.0f) * 0.70710677f);
        cache.lowCut = TptCoefficients::make (lowCutHz, lowCutQ, sampleRate);
        cache.highCut = TptCoefficients::make (highCutHz, highCutQ, sampleRate);
        cache.hp = hp;
        cache.lp = lp;
        cache.res = res;
        cache.filtersValid = true;
    }

    if (! cache.mixValid || ! juce::exactlyEqual (cache.mix, mix))
    {
        cache.mixCos = std::cos (mix * 1.5707964f);
        cache.mixSin = std::sin (mix * 1.5707964f);
        cache.mix = mix;
        cache.mixValid = true;
    }
    dryGain.setTargetValue (bypass ? 1.0f : (dryKill ? 0.0f : cache.mixCos));
    wetGain.setTargetValue (bypass ? 0.0f : cache.mixSin);
    feedbackGain.setTargetValue (feedbackTarget);
    widthSame.setTargetValue ((width + 1.0f) * 0.5f);
    widthCross.setTargetValue ((1.0f - width) * 0.5f);
    panGainL.setTargetValue (juce::jmin (1.0f - pan, 1.0f));
    panGainR.setTargetValue (juce::jmin (pan + 1.0f, 1.0f));

    // At crazy 0 the shaper and the gain after it have unity gain for small signals; at 1 the loop
    // keeps the shaper's full small-signal gain, reduced only by k.
    const float k = satEnabled ? 1.0f / (drive * 0.35f + 1.0f) : 1.0f;
    if (! cache.gainsValid || ! juce::exactlyEqual (cache.smallSignalGain, smallSignalGain) || ! juce::exactlyEqual (cache.k, k) || ! juce::exactlyEqual (cache.crazy, crazy))
    {
        const float inverseGain = 1.0f / smallSignalGain;
        cache.satOutputTarget = inverseGain * std::pow (k / inverseGain, crazy);
        cache.makeupGain = std::pow (std::sqrt (juce::jmin (4.0f, smallSignalGain)), 1.0f - crazy);
        cache.smallSignalGain = smallSignalGain;
        cache.k = k;
        cache.crazy = crazy;
        cache.gainsValid = true;
    }
    satOutputGain.setTargetValue (cache.satOutputTarget);

    BlockSettings b;
    b.pingpong = pingpong;
    b.agc = agc;
    b.makeupGain = cache.makeupGain;
    b.delayTargetSamples = (float) (delayTimeMs * 0.001 * sampleRate);
    b.delaySmoothCoef = cache.delaySmoothCoef;
    b.wobbleSlowDepth = (float) sampleRate * (wob * 0.0035f);
    b.wobbleFastDepth = (float) sampleRate * (wob * 0.00025f);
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
    b.scopePos = scopeWritePos.load (std::memory_order_relaxed);

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    for (int done = 0; done < numSamples;)
    {
        int n = juce::jmin (chunkSize, numSamples - done);

        // Every read of the coming samples lies at least this far back: the smoothed delays move
        // monotonically towards the target, and the wobble adds at most its two depths.
        const float nearest = std::min ({ smoothedDelayL, smoothedDelayR, b.delayTargetSamples, b.maxDelay })
                              - b.wobbleSlowDepth - b.wobbleFastDepth - 1.0f;
        const int reach = std::isfinite (smoothedDelayL + smoothedDelayR) && nearest >= 9.0f ? (int) nearest - 1 : 0;

        if (reach >= 8)
        {
            n = juce::jmin (n, reach);
            processChunk (left + done, right + done, n, b);
        }
        else
        {
            processSamples (left + done, right + done, n, b);
        }

        scopeWritePos.store (b.scopePos, std::memory_order_relaxed);
        done += n;
    }

    const float blockPeakL = b.blockPeakL;
    const float blockPeakR = b.blockPeakR;
    const float minAgcGain = b.minAgcGain;

    outputPeakL = juce::jmax (0.8f * outputPeakL.load(), blockPeakL);
    outputPeakR = juce::jmax (0.8f * outputPeakR.load(), blockPeakR);

    float reductionDb = 0.0f;
    if (agc)
        reductionDb = minAgcGain > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (minAgcGain)) : -60.0f;
    gainReductionDb = reductionDb;
}

TAMSEL_AVX2_CLONES void TamselAudioProcessor::processChunk (float* left, float* right, int numSamples, BlockSettings& b) noexcept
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
        auto* const ringL = scopeL.data();
        auto* const ringR = scopeR.data();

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

// The chain one sample after the other, for delays shorter than a useful chunk (sample rates of
// a few kilohertz): the same arithmetic, with the library's sine and curve functions.
void TamselAudioProcessor::processSamples (float* left, float* right, int numSamples, BlockSettings& b) noexcept
{
    float* lineL = delayLineL.getRawDataPointer();
    float* lineR = delayLineR.getRawDataPointer();

    for (int n = 0; n < numSamples; ++n)
    {
        const float inL = finiteOrSilence (left[n]);
        const float inR = finiteOrSilence (right[n]);

        smoothedDelayL = glideStep (smoothedDelayL, b.delayTargetSamples, b.delaySmoothCoef);
        smoothedDelayR = glideStep (smoothedDelayR, b.delayTargetSamples, b.delaySmoothCoef);

        float sines[4];
        for (size_t j = 0; j < 4; ++j)
        {
            sines[j] = (float) std::sin (juce::MathConstants<double>::twoPi * lfoPhase[j]);
            lfoPhase[j] += b.lfoIncrement[j];
            if (lfoPhase[j] >= 1.0)
                lfoPhase[j] -= 1.0;
        }

        const float dL = clampDelay (b.wobbleFastDepth * sines[2] + b.wobbleSlowDepth * sines[0] + smoothedDelayL, b.maxDelay);
        const float dR = clampDelay (b.wobbleSlowDepth * sines[1] + b.wobbleFastDepth * sines[3] + smoothedDelayR, b.maxDelay);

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
            const float a = agcEnvelope > b.agcThreshold ? b.agcThreshold / agcEnvelope : 1.0f;
            wetL *= a;
            wetR *= a;
            b.minAgcGain = std::min (a, b.minAgcGain);
        }

        scopeL[(size_t) b.scopePos].store (wetL, std::memory_order_relaxed);
        scopeR[(size_t) b.scopePos].store (wetR, std::memory_order_relaxed);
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
        const float eL = (s * wetL + c * wetR) * panGainL.getNextValue();
        const float eR = (s * wetR + c * wetL) * panGainR.getNextValue();

        duckEnvelope = followEnvelope (duckEnvelope, peakOf (inL, inR), duckAttackCoef, duckReleaseCoef);
        const float duckGain = 1.0f - duckAmount.getNextValue() * std::min (4.0f * duckEnvelope, 1.0f);

        const float d = dryGain.getNextValue();
        const float w = wetGain.getNextValue() * duckGain * b.makeupGain;
        const float outL = d * inL + w * eL;
        const float outR = d * inR + w * eR;

        limiterEnvelope = followEnvelope (limiterEnvelope, peakOf (outL, outR), limiterAttackCoef, limiterReleaseCoef);
        const float lg = limiterEnvelope > b.limiterThreshold ? b.limiterThreshold / limiterEnvelope : 1.0f;

        left[n] = clampToUnit (lg * outL);
        right[n] = clampToUnit (lg * outR);
        b.blockPeakL = std::max (std::abs (left[n]), b.blockPeakL);
        b.blockPeakR = std::max (std::abs (right[n]), b.blockPeakR);
    }
}
