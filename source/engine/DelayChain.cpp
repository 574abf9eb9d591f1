#include "engine/ParameterLayout.h"
#include "engine/Shaper.h"
#include "engine/TamselAudioProcessor.h"

#include <cmath>

// The delay signal chain: prepareToPlay sizes and resets the signal state, processBlock runs the
// echo loop sample by sample and publishes meters, transport values and the scope.
//
// Precision is part of the sound: the signal, the filters, envelopes, smoothers and gains are
// single precision; the sample rate, the four wobble phases, their increments and their sines are
// double precision, each sine rounded to float before use.

namespace
{
constexpr double lfoFrequencies[4] { 0.61, 0.53, 3.7, 4.1 };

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
} // namespace

void TamselAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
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

    const juce::dsp::ProcessSpec spec { newSampleRate, (juce::uint32) juce::jmax (1, maximumExpectedSamplesPerBlock), 2 };
    lowCutFilter.prepare (spec);
    highCutFilter.prepare (spec);
    lowCutFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    highCutFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    lowCutFilter.reset();
    highCutFilter.reset();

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
}

float TamselAudioProcessor::shapeSample (float x) const noexcept
{
    return shapeSaturation (x, { satEnabled, currentSatType, driveGain, shaperNorm });
}

float TamselAudioProcessor::readDelayInterpolated (const juce::Array<float>& line, float delaySamples) const noexcept
{
    float pos = (float) writePos - delaySamples;

    while (pos < 0.0f)
        pos += (float) delayLength;

    int i = (int) pos;
    const float frac = pos - (float) i;

    // A position a hair below zero becomes exactly delayLength once the length is added in
    // single precision; that is the start of the line again.
    if (i >= delayLength)
        i -= delayLength;

    const int j = (i + 1) % delayLength;
    const float* data = line.getRawDataPointer();
    return (data[j] - data[i]) * frac + data[i];
}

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
        lowCutFilter.reset();
        highCutFilter.reset();
        agcEnvelope = 0.0f;
        limiterEnvelope = 0.0f;
    }

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto bpm = position->getBpm())
                hostBpm = (float) *bpm;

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

    const auto shaper = setUpShaperBlock (satEnabled, currentSatType, drive);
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
    const float nyquistCap = (float) (0.45 * sampleRate);
    lowCutFilter.setCutoffFrequency (juce::jmin (hp, nyquistCap));
    highCutFilter.setCutoffFrequency (juce::jmin (lp, nyquistCap));
    lowCutFilter.setResonance (juce::jmax (0.1f, std::pow (10.0f, res * 0.6f / 20.0f) * 0.70710677f));
    highCutFilter.setResonance (juce::jmax (0.1f, std::pow (10.0f, res / 20.0f) * 0.70710677f));

    dryGain.setTargetValue (bypass ? 1.0f : (dryKill ? 0.0f : std::cos (mix * 1.5707964f)));
    wetGain.setTargetValue (bypass ? 0.0f : std::sin (mix * 1.5707964f));
    feedbackGain.setTargetValue (feedbackTarget);
    widthSame.setTargetValue ((width + 1.0f) * 0.5f);
    widthCross.setTargetValue ((1.0f - width) * 0.5f);
    panGainL.setTargetValue (juce::jmin (1.0f - pan, 1.0f));
    panGainR.setTargetValue (juce::jmin (pan + 1.0f, 1.0f));

    // At crazy 0 the shaper and the gain after it have unity gain for small signals; at 1 the loop
    // keeps the shaper's full small-signal gain, reduced only by k.
    const float k = satEnabled ? 1.0f / (drive * 0.35f + 1.0f) : 1.0f;
    const float inverseGain = 1.0f / smallSignalGain;
    satOutputGain.setTargetValue (inverseGain * std::pow (k / inverseGain, crazy));

    const float makeupGain = std::pow (std::sqrt (juce::jmin (4.0f, smallSignalGain)), 1.0f - crazy);

    const float delayTargetSamples = (float) (delayTimeMs * 0.001 * sampleRate);
    const float delaySmoothCoef = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.08)));
    const float wobbleSlowDepth = (float) sampleRate * (wob * 0.0035f);
    const float wobbleFastDepth = (float) sampleRate * (wob * 0.00025f);
    double lfoIncrement[4];
    for (size_t k4 = 0; k4 < 4; ++k4)
        lfoIncrement[k4] = lfoFrequencies[k4] / sampleRate;

    const float agcThreshold = std::pow (10.0f, -0.7f);
    const float limiterThreshold = std::pow (10.0f, -0.05f);
    float minAgcGain = 1.0f;
    float blockPeakL = 0.0f;
    float blockPeakR = 0.0f;

    const float maxDelay = (float) (delayLength - 4);
    const ShaperSettings shaperSettings = shaper.settings;
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    float* lineL = delayLineL.getRawDataPointer();
    float* lineR = delayLineR.getRawDataPointer();
    int scopePos = scopeWritePos.load (std::memory_order_relaxed);

    for (int n = 0; n < numSamples; ++n)
    {
        const float inL = finiteOrSilence (left[n]);
        const float inR = finiteOrSilence (right[n]);

        smoothedDelayL += (delayTargetSamples - smoothedDelayL) * delaySmoothCoef;
        smoothedDelayR += (delayTargetSamples - smoothedDelayR) * delaySmoothCoef;

        float sines[4];
        for (size_t k4 = 0; k4 < 4; ++k4)
        {
            sines[k4] = (float) std::sin (juce::MathConstants<double>::twoPi * lfoPhase[k4]);
            lfoPhase[k4] += lfoIncrement[k4];
            if (lfoPhase[k4] >= 1.0)
                lfoPhase[k4] -= 1.0;
        }

        float dL = wobbleFastDepth * sines[2] + wobbleSlowDepth * sines[0] + smoothedDelayL;
        float dR = wobbleSlowDepth * sines[1] + wobbleFastDepth * sines[3] + smoothedDelayR;
        // written so that a NaN reads at one sample instead of outside the line
        dL = dL >= 1.0f ? juce::jmin (dL, maxDelay) : 1.0f;
        dR = dR >= 1.0f ? juce::jmin (dR, maxDelay) : 1.0f;

        const float readL = readDelayInterpolated (delayLineL, dL);
        const float readR = readDelayInterpolated (delayLineR, dR);

        const float fL = highCutFilter.processSample (0, lowCutFilter.processSample (0, readL));
        const float fR = highCutFilter.processSample (1, lowCutFilter.processSample (1, readR));

        const float g = satOutputGain.getNextValue();
        float wetL = shapeSaturation (fL, shaperSettings) * g;
        float wetR = shapeSaturation (fR, shaperSettings) * g;

        if (agc)
        {
            agcEnvelope = followEnvelope (agcEnvelope, juce::jmax (std::abs (wetL), std::abs (wetR)), agcAttackCoef, agcReleaseCoef);
            const float a = agcEnvelope > agcThreshold ? agcThreshold / agcEnvelope : 1.0f;
            wetL *= a;
            wetR *= a;
            minAgcGain = juce::jmin (a, minAgcGain);
        }

        scopeL[(size_t) scopePos].store (wetL, std::memory_order_relaxed);
        scopeR[(size_t) scopePos].store (wetR, std::memory_order_relaxed);
        scopePos = (scopePos + 1) % scopeSize;
        scopeWritePos.store (scopePos, std::memory_order_relaxed);

        const float f = feedbackGain.getNextValue();
        if (pingpong)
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
        const float pL = panGainL.getNextValue();
        const float pR = panGainR.getNextValue();
        const float eL = (s * wetL + c * wetR) * pL;
        const float eR = (s * wetR + c * wetL) * pR;

        duckEnvelope = followEnvelope (duckEnvelope, juce::jmax (std::abs (inL), std::abs (inR)), duckAttackCoef, duckReleaseCoef);
        const float duckGain = 1.0f - duckAmount.getNextValue() * juce::jmin (4.0f * duckEnvelope, 1.0f);

        const float d = dryGain.getNextValue();
        const float w = wetGain.getNextValue() * duckGain * makeupGain;
        const float outL = d * inL + w * eL;
        const float outR = d * inR + w * eR;

        limiterEnvelope = followEnvelope (limiterEnvelope, juce::jmax (std::abs (outL), std::abs (outR)), limiterAttackCoef, limiterReleaseCoef);
        const float lg = limiterEnvelope > limiterThreshold ? limiterThreshold / limiterEnvelope : 1.0f;

        left[n] = clampToUnit (lg * outL);
        right[n] = clampToUnit (lg * outR);
        blockPeakL = juce::jmax (std::abs (left[n]), blockPeakL);
        blockPeakR = juce::jmax (std::abs (right[n]), blockPeakR);
    }

    outputPeakL = juce::jmax (0.8f * outputPeakL.load(), blockPeakL);
    outputPeakR = juce::jmax (0.8f * outputPeakR.load(), blockPeakR);

    float reductionDb = 0.0f;
    if (agc)
        reductionDb = minAgcGain > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (minAgcGain)) : -60.0f;
    gainReductionDb = reductionDb;
}
