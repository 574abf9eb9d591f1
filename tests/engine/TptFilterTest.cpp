/*
 * Runs the framework's state-variable TPT filter and the inline tptHighpass or tptLowpass side by
 * side on the same input, and demands identical floats at every sample. Coefficients come once per
 * case from TptCoefficients::make, and a fresh TptState carries the inline filter's memory from
 * call to call.
 */
#include "engine/TptFilter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

// The chain's inline filter must give exactly what the framework's filter gives, sample for
// sample, for both types and across cutoffs, resonances and rates.
TEST (TptFilter, MatchesTheFrameworkFilterBitForBit)
{
    const struct
    {
        double rate;
        float cutoff, resonance;
    } cases[] = {
        { 44100.0, 120.0f, 0.70710677f },
        { 44100.0, 6000.0f, 0.70710677f },
        { 48000.0, 2000.0f, 3.544f },
        { 96000.0, 20.0f, 0.1f },
        { 32000.0, 14400.0f, 1.86f },
    };

    // A fixed seed makes the noise input the same on every run.
    juce::Random random (3);
    for (const auto& c : cases)
        for (auto type : { juce::dsp::StateVariableTPTFilterType::highpass, juce::dsp::StateVariableTPTFilterType::lowpass })
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz, cutoff " << c.cutoff << ", Q " << c.resonance);
            juce::dsp::StateVariableTPTFilter<float> reference;
            // The reference is prepared at the case's rate for a single channel.
            reference.prepare ({ c.rate, 512, 1 });
            reference.setType (type);
            reference.setCutoffFrequency (c.cutoff);
            reference.setResonance (c.resonance);

            const auto coefficients = TptCoefficients::make (c.cutoff, c.resonance, c.rate);
            TptState state;
            for (int i = 0; i < 5000; ++i)
            {
                // The first 2500 samples are noise in [-1, 1) and the last 2500 are silence, so
                // the decaying tail of the state is compared too.
                const float x = i < 2500 ? random.nextFloat() * 2.0f - 1.0f : 0.0f;
                const float expected = reference.processSample (0, x);
                const float actual = type == juce::dsp::StateVariableTPTFilterType::highpass ? tptHighpass (state, coefficients, x)
                                                                                             : tptLowpass (state, coefficients, x);
                // ASSERT_EQ ends the case at the first sample that differs by any amount and
                // reports its index.
                ASSERT_EQ (actual, expected) << i;
            }
        }
}
