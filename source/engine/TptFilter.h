#pragma once

#include <juce_core/juce_core.h>

// The framework's topology-preserving state-variable filter (juce::dsp::StateVariableTPTFilter)
// with the very same arithmetic, in the same order and precision, but inline and with its state
// where the delay chain can keep it in registers. The framework's filter hides its state, and its
// out-of-line processSample per side and per sample is a large part of the chain's cost.

struct TptCoefficients
{
    float g = 0.0f;
    float gPlusR2 = 0.0f; // the framework adds g and R2 in single precision for every sample
    float h = 0.0f;

    // The framework's update(): tangent and reciprocals in double, each stored as float.
    static TptCoefficients make (float cutoffHz, float resonance, double sampleRate) noexcept
    {
        TptCoefficients c;
        c.g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate));
        const auto r2 = static_cast<float> (1.0 / resonance);
        c.h = static_cast<float> (1.0 / (1.0 + r2 * c.g + c.g * c.g));
        c.gPlusR2 = c.g + r2;
        return c;
    }
};

struct TptState
{
    float s1 = 0.0f;
    float s2 = 0.0f;
};

struct TptOutputs
{
    float highpass, lowpass;
};

// One sample through the filter; the framework's filter returns one of the outputs by its type.
inline TptOutputs tptStep (TptState& s, const TptCoefficients& c, float x) noexcept
{
    const float yHP = c.h * (x - s.s1 * c.gPlusR2 - s.s2);
    const float yBP = yHP * c.g + s.s1;
    s.s1 = yHP * c.g + yBP;
    const float yLP = yBP * c.g + s.s2;
    s.s2 = yBP * c.g + yLP;
    return { yHP, yLP };
}

inline float tptHighpass (TptState& s, const TptCoefficients& c, float x) noexcept
{
    return tptStep (s, c, x).highpass;
}

inline float tptLowpass (TptState& s, const TptCoefficients& c, float x) noexcept
{
    return tptStep (s, c, x).lowpass;
}
