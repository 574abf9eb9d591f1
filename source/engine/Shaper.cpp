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

// The eight-lane vectors never cross a function boundary (everything is inlined), so the
// compiler's note about their calling convention does not apply.
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace
{
// Eight lanes: one AVX register where the processor has AVX2, two SSE registers otherwise. Lane by
// lane the arithmetic is the same IEEE single precision either way (no fused multiply-add).
using Float8 = float __attribute__ ((vector_size (32)));
using Int8 = int __attribute__ ((vector_size (32)));

// Everything below is inlined into each target clone of shapeSaturationBlock, so that each clone
// compiles the whole kernel for its own instruction set.
#define TAMSEL_KERNEL inline __attribute__ ((always_inline))

TAMSEL_KERNEL Float8 splat (float v) noexcept
{
    return Float8 { v, v, v, v, v, v, v, v };
}

// e^x: x = n ln 2 + r with ln 2 split in two parts, a degree-6 polynomial for e^r on
// [-ln 2 / 2, ln 2 / 2], and 2^n put straight into the exponent bits.
TAMSEL_KERNEL Float8 exp8 (Float8 x) noexcept
{
    x = x > 88.3762626647949f ? splat (88.3762626647949f) : x;
    x = x < -88.0f ? splat (-88.0f) : x;

    const Float8 t = x * 1.44269504088896341f + 0.5f;
    Float8 n = __builtin_convertvector(__builtin_convertvector(t, Int8), Float8);
    n = n > t ? n - 1.0f : n; // truncation to floor
    Float8 r = x - n * 0.693359375f;
    r = r - n * -2.12194440e-4f;

    Float8 y = splat (1.9875691500e-4f);
    y = y * r + 1.3981999507e-3f;
    y = y * r + 8.3334519073e-3f;
    y = y * r + 4.1665795894e-2f;
    y = y * r + 1.6666665459e-1f;
    y = y * r + 5.0000001201e-1f;
    y = y * (r * r) + r + 1.0f;

    const Int8 bits = (__builtin_convertvector(n, Int8) + 127) << 23;
    Float8 scale;
    __builtin_memcpy (&scale, &bits, sizeof (scale));
    return y * scale;
}

// tanh: an odd polynomial near zero, 1 - 2 / (e^2|x| + 1) with the sign restored above.
TAMSEL_KERNEL Float8 tanh8 (Float8 x) noexcept
{
    const Float8 ax = x < 0.0f ? -x : x;
    const Float8 z = x * x;

    Float8 p = splat (-5.70498872745e-3f);
    p = p * z + 2.06390887954e-2f;
    p = p * z - 5.37397155531e-2f;
    p = p * z + 1.33314422036e-1f;
    p = p * z - 3.33332819422e-1f;
    const Float8 small = p * z * x + x;

    const Float8 e = exp8 ((ax < 9.0f ? ax : splat (9.0f)) * 2.0f);
    const Float8 large = 1.0f - 2.0f / (e + 1.0f);

    return ax < 0.625f ? small : (x < 0.0f ? -large : large);
}

TAMSEL_KERNEL Float8 clampToUnit (Float8 x) noexcept
{
    return x < -1.0f ? splat (-1.0f) : (x < 1.0f ? x : splat (1.0f));
}

template <int curve>
TAMSEL_KERNEL Float8 shape8 (Float8 x, float g, float n) noexcept
{
    const Float8 c = clampToUnit (x);

    if constexpr (curve == 0)
    {
        return tanh8 (g * c) / n;
    }
    else if constexpr (curve == 1)
    {
        const Float8 t = tanh8 (c >= 0.0f ? g * c : (g * 0.55f) * c);
        const Float8 negative = (0.85f * t + ((g - 1.0f) * 0.02f / 14.0f) * c * c) / n;
        return c >= 0.0f ? t / n : negative;
    }
    else if constexpr (curve == 2)
    {
        const Float8 sign = c < 0.0f ? splat (-1.0f) : splat (1.0f);
        const Float8 v = (g * 1.6f) * c;
        Float8 y = (1.0f - exp8 (v < 0.0f ? v : -v)) * sign;
        y = y < -0.8f ? splat (-0.8f) : (y < 0.8f ? y : splat (0.8f));
        return (y / 0.8f) / n;
    }
    else
    {
        return c;
    }
}

template <int curve>
TAMSEL_KERNEL void shapeRun (const float* input, const float* gain, float* output, int numSamples, float g, float n) noexcept
{
    int i = 0;
    for (; i + 8 <= numSamples; i += 8)
    {
        Float8 x, k;
        __builtin_memcpy (&x, input + i, sizeof (x));
        __builtin_memcpy (&k, gain + i, sizeof (k));
        const Float8 y = shape8<curve> (x, g, n) * k;
        __builtin_memcpy (output + i, &y, sizeof (y));
    }

    if (i < numSamples)
    {
        Float8 x {}, k {};
        const auto rest = (size_t) (numSamples - i);
        __builtin_memcpy (&x, input + i, rest * sizeof (float));
        __builtin_memcpy (&k, gain + i, rest * sizeof (float));
        const Float8 y = shape8<curve> (x, g, n) * k;
        __builtin_memcpy (output + i, &y, rest * sizeof (float));
    }
}
} // namespace

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__SANITIZE_THREAD__)
__attribute__ ((target_clones ("avx2", "default")))
#endif
void shapeSaturationBlock (const float* input, const float* gain, float* output, int numSamples, const ShaperSettings& settings) noexcept
{
    const float g = settings.driveGain;
    const float n = settings.norm;

    if (! settings.enabled)
        shapeRun<-1> (input, gain, output, numSamples, g, n);
    else if (settings.type == 0)
        shapeRun<0> (input, gain, output, numSamples, g, n);
    else if (settings.type == 1)
        shapeRun<1> (input, gain, output, numSamples, g, n);
    else
        shapeRun<2> (input, gain, output, numSamples, g, n);
}
