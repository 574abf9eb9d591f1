#include "engine/Shaper.h"

ShaperBlock setUpShaperBlock (bool enabled, int type, float drive) noexcept
{
    ShaperBlock block;
    auto& s = block.settings;
    s.enabled = enabled;
    s.type = type;
    s.driveGain = drive * 14.0f + 1.0f;
    s.norm = 1.0f; // the probe must see the raw curve

    float largest = 0.0f;
    for (int i = 0; i <= 64; ++i)
    {
        const float x = (float) i * 0.03125f - 1.0f;
        largest = std::max (std::abs (shapeSaturation (x, s)), largest);
    }

    s.norm = largest > 0.0f ? largest : 1.0f;
    block.smallSignalGain = enabled ? std::max (shapeSaturation (0.001f, s) / 0.001f, 1.0f) : 1.0f;
    return block;
}

namespace
{
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = int __attribute__ ((vector_size (16)));

inline Float4 splat (float v) noexcept
{
    return Float4 { v, v, v, v };
}

// e^x: x = n ln 2 + r with ln 2 split in two parts, a degree-6 polynomial for e^r on
// [-ln 2 / 2, ln 2 / 2], and 2^n put straight into the exponent bits.
inline Float4 exp4 (Float4 x) noexcept
{
    x = x > 88.3762626647949f ? splat (88.3762626647949f) : x;
    x = x < -88.0f ? splat (-88.0f) : x;

    Float4 n = __builtin_convertvector(__builtin_convertvector(x * 1.44269504088896341f + 0.5f, Int4), Float4);
    n = n > x * 1.44269504088896341f + 0.5f ? n - 1.0f : n; // truncation to floor
    Float4 r = x - n * 0.693359375f;
    r = r - n * -2.12194440e-4f;

    Float4 y = splat (1.9875691500e-4f);
    y = y * r + 1.3981999507e-3f;
    y = y * r + 8.3334519073e-3f;
    y = y * r + 4.1665795894e-2f;
    y = y * r + 1.6666665459e-1f;
    y = y * r + 5.0000001201e-1f;
    y = y * (r * r) + r + 1.0f;

    const Int4 bits = (__builtin_convertvector(n, Int4) + 127) << 23;
    Float4 scale;
    __builtin_memcpy (&scale, &bits, sizeof (scale));
    return y * scale;
}

// tanh: an odd polynomial near zero, 1 - 2 / (e^2|x| + 1) with the sign restored above.
inline Float4 tanh4 (Float4 x) noexcept
{
    const Float4 ax = x < 0.0f ? -x : x;
    const Float4 z = x * x;

    Float4 p = splat (-5.70498872745e-3f);
    p = p * z + 2.06390887954e-2f;
    p = p * z - 5.37397155531e-2f;
    p = p * z + 1.33314422036e-1f;
    p = p * z - 3.33332819422e-1f;
    const Float4 small = p * z * x + x;

    const Float4 e = exp4 ((ax < 9.0f ? ax : splat (9.0f)) * 2.0f);
    const Float4 large = 1.0f - 2.0f / (e + 1.0f);

    return ax < 0.625f ? small : (x < 0.0f ? -large : large);
}

inline Float4 shape4 (Float4 x, const ShaperSettings& s) noexcept
{
    const Float4 c = x < -1.0f ? splat (-1.0f) : (x < 1.0f ? x : splat (1.0f));

    if (! s.enabled)
        return c;

    const float g = s.driveGain;
    const float n = s.norm;

    switch (s.type)
    {
        case 0:
            return tanh4 (g * c) / n;

        case 1:
        {
            const Float4 t = tanh4 (c >= 0.0f ? g * c : (g * 0.55f) * c);
            const Float4 negative = (0.85f * t + ((g - 1.0f) * 0.02f / 14.0f) * c * c) / n;
            return c >= 0.0f ? t / n : negative;
        }

        default:
        {
            const Float4 sign = c < 0.0f ? splat (-1.0f) : splat (1.0f);
            const Float4 v = (g * 1.6f) * c;
            Float4 y = (1.0f - exp4 (v < 0.0f ? v : -v)) * sign;
            y = y < -0.8f ? splat (-0.8f) : (y < 0.8f ? y : splat (0.8f));
            return (y / 0.8f) / n;
        }
    }
}
} // namespace

void shapeSaturationBlock (const float* input, const float* gain, float* output, int numSamples, const ShaperSettings& settings) noexcept
{
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        Float4 x, g;
        __builtin_memcpy (&x, input + i, sizeof (x));
        __builtin_memcpy (&g, gain + i, sizeof (g));
        const Float4 y = shape4 (x, settings) * g;
        __builtin_memcpy (output + i, &y, sizeof (y));
    }

    if (i < numSamples)
    {
        Float4 x {}, g {};
        const auto rest = (size_t) (numSamples - i);
        __builtin_memcpy (&x, input + i, rest * sizeof (float));
        __builtin_memcpy (&g, gain + i, rest * sizeof (float));
        const Float4 y = shape4 (x, settings) * g;
        __builtin_memcpy (output + i, &y, rest * sizeof (float));
    }
}
