/*
 * Builds the twenty automatable parameters in the order the host sees them, with small helpers for
 * their ranges, IDs, choice lists and raw reads. The division choices and the beat table are two
 * parallel lists that must keep the same order and length. Skewed ranges put a given value at the
 * knob's midpoint.
 */
#include "engine/ParameterLayout.h"

#include <array>
#include <cmath>

namespace
{
// The order matches divisionChoices. For example, index 2 ("1/8") is 0.5 beats and index 4
// ("1/8D") is 0.75.
constexpr std::array<float, 8> divisionBeats { 0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 1.5f, 2.0f };

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id,
                                                      const juce::String& name,
                                                      juce::NormalisableRange<float> range,
                                                      float defaultValue,
                                                      const juce::String& label = {})
{
    return std::make_unique<juce::AudioParameterFloat> (makeParameterID (id),
                                                        name,
                                                        range,
                                                        defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (label));
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const juce::String& id, const juce::String& name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (makeParameterID (id), name, defaultValue);
}

juce::NormalisableRange<float> linearRange (float start, float end)
{
    // An interval of 0 makes the range continuous, and a skew of 1 makes it linear.
    return { start, end, 0.0f, 1.0f, false };
}
} // namespace

juce::ParameterID makeParameterID (const juce::String& id)
{
    // Every parameter carries version hint 1.
    return { id, 1 };
}

juce::NormalisableRange<float> skewedRange (float start, float end, float centre)
{
    // The skew satisfies 0.5^(1/skew) = ratio, so the normalised midpoint maps to centre. For
    // time, ratio = 230 / 1980 ≈ 0.116 and skew ≈ 0.322. Centre must lie strictly between start
    // and end, or the logarithm has no usable value.
    const float ratio = (centre - start) / (end - start);
    const float skew = std::log (0.5f) / std::log (ratio);
    return { start, end, 0.0f, skew, false };
}

juce::StringArray satTypeChoices()
{
    return { "Tape", "Tube", "Fuzz" };
}

juce::StringArray divisionChoices()
{
    return { "1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2" };
}

float beatsForDivision (int index) noexcept
{
    // Negative indices take the first entry, and indices above 7 take the last.
    if (index < 0)
        return divisionBeats[0];

    return divisionBeats[(size_t) juce::jmin (index, 7)];
}

float rawParam (const juce::AudioProcessorValueTreeState& apvts, const juce::String& id)
{
    // The id must name a parameter in the layout, because the returned pointer is dereferenced
    // without a check.
    return apvts.getRawParameterValue (id)->load();
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The default equals the centre, so a fresh instance shows its time knob at the midpoint.
    layout.add (makeFloat ("time", "Time", skewedRange (20.0f, 2000.0f, 250.0f), 250.0f, "ms"));
    // Feedback may exceed unity, and the clamp inside the saturation curve keeps the loop bounded.
    layout.add (makeFloat ("fb", "Feedback", linearRange (0.0f, 1.1f), 0.13f));
    layout.add (makeFloat ("hp", "Low Cut", skewedRange (20.0f, 2000.0f, 200.0f), 120.0f, "Hz"));
    layout.add (makeFloat ("lp", "High Cut", skewedRange (400.0f, 18000.0f, 2700.0f), 6000.0f, "Hz"));
    layout.add (makeFloat ("res", "Resonance", linearRange (-6.0f, 14.0f), 0.0f, "dB"));
    layout.add (makeFloat ("drive", "Heat", linearRange (0.0f, 1.0f), 0.0f));
    layout.add (makeFloat ("wob", "Wobble", linearRange (0.0f, 1.0f), 0.2f));
    layout.add (makeFloat ("mix", "Mix", linearRange (0.0f, 1.0f), 0.4f));
    layout.add (makeFloat ("width", "Width", linearRange (0.0f, 1.0f), 1.0f));
    layout.add (makeFloat ("pan", "Pan", linearRange (-1.0f, 1.0f), 0.0f));
    layout.add (makeFloat ("crazy", "Go Crazy", linearRange (0.0f, 1.0f), 0.0f));
    layout.add (makeFloat ("duck", "Ducking", linearRange (0.0f, 1.0f), 0.0f));
    layout.add (makeBool ("pingpong", "Ping-Pong", true));
    layout.add (makeBool ("sat", "Saturation On", true));
    layout.add (std::make_unique<juce::AudioParameterChoice> (makeParameterID ("satType"), "Saturation Type", satTypeChoices(), 0));
    layout.add (makeBool ("agc", "Auto Gain", true));
    layout.add (makeBool ("dryKill", "Kill Dry", false));
    layout.add (makeBool ("bypass", "Bypass", false));
    layout.add (makeBool ("sync", "Sync", true));
    // Default index 2 is "1/8", which is half a beat.
    layout.add (std::make_unique<juce::AudioParameterChoice> (makeParameterID ("div"), "Division", divisionChoices(), 2));

    return layout;
}
