#pragma once

#include <algorithm>
#include <cmath>

// The saturation shaper inside the echo loop. Pure functions of the block's shaper settings, so
// the processor's per-sample path and the tests call the very same code.
//
// All arithmetic is single precision and the order of the operations is part of the sound: the
// normaliser and the small-signal gain are derived from this exact curve every block.

struct ShaperSettings
{
    bool enabled = true;
    int type = 0; // 0 Tape, 1 Tube, anything else Fuzz
    float driveGain = 1.0f;
    float norm = 1.0f;
};

// One sample through the curve. The input is clamped to [-1, 1] first, with saturation off too,
// which is what keeps the echo loop bounded at any feedback.
inline float shapeSaturation (float x, const ShaperSettings& settings) noexcept
{
    const float c = x < -1.0f ? -1.0f : std::min (1.0f, x);

    if (! settings.enabled)
        return c;

    const float g = settings.driveGain;
    const float n = settings.norm;

    switch (settings.type)
    {
        case 0:
            return std::tanh (g * c) / n;

        case 1:
            if (c >= 0.0f)
                return std::tanh (g * c) / n;

            // the negative half is softer and lifted by 0.02 × drive × c², so the curve is asymmetric
            return (0.85f * std::tanh ((g * 0.55f) * c) + ((g - 1.0f) * 0.02f / 14.0f) * c * c) / n;

        default:
        {
            const float sign = c < 0.0f ? -1.0f : 1.0f;
            float y = (1.0f - std::exp (-std::abs ((g * 1.6f) * c))) * sign;
            y = y < -0.8f ? -0.8f : std::min (0.8f, y);
            return (y / 0.8f) / n;
        }
    }
}

// What the block set-up derives from the saturation parameters of a block.
struct ShaperBlock
{
    ShaperSettings settings;
    float smallSignalGain = 1.0f; // slope of the normalised curve near zero, at least 1
};

// driveGain from the drive, the normaliser from the curve's largest magnitude over 65 points of
// [-1, 1], then the small-signal gain of the normalised curve.
ShaperBlock setUpShaperBlock (bool enabled, int type, float drive) noexcept;

// output[i] = shapeSaturation (input[i]) × gain[i] for a run of samples, four at a time. The curve
// is the same; its tanh and exp are evaluated with vector polynomials that stay within a few units
// in the last place of the library's single-precision functions.
void shapeSaturationBlock (const float* input, const float* gain, float* output, int numSamples, const ShaperSettings& settings) noexcept;
