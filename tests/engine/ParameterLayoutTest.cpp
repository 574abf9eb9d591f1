/*
 * Checks the processor's parameters against a table of what a host should see: order, IDs, names,
 * labels, ranges with their skews, and defaults in raw and normalised form. Further tests check
 * that the skewed ranges put a chosen centre value at normalised 0.5, that normalised values at or
 * beyond 0..1 land on the range ends, and which choice lists and beat lengths the division indices
 * give, including indices outside 0..7.
 */
#include "engine/ParameterLayout.h"
#include "engine/TamselAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct ParameterRow
{
    const char* id;
    const char* name;
    // normalisedDefault is defaultValue mapped into 0..1 through the range and skew: pan's 0 in
    // -1..1 gives 0.5, and div's 2 in 0..7 gives 2/7.
    float start, end, skew, defaultValue, normalisedDefault;
    const char* label;
};

// Host order, ranges, skews, defaults and labels as a DAW sees them. Bools and choices
// report 0..1 / 0..count-1 ranges through their raw values.
const ParameterRow rows[] = {
    { "time", "Time", 20.0f, 2000.0f, 0.3219788f, 250.0f, 0.5f, "ms" },
    { "fb", "Feedback", 0.0f, 1.1f, 1.0f, 0.13f, 0.1181818f, "" },
    { "hp", "Low Cut", 20.0f, 2000.0f, 0.2890648f, 120.0f, 0.4219f, "Hz" },
    { "lp", "High Cut", 400.0f, 18000.0f, 0.3406146f, 6000.0f, 0.6770f, "Hz" },
    { "res", "Resonance", -6.0f, 14.0f, 1.0f, 0.0f, 0.3f, "dB" },
    { "drive", "Heat", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "" },
    { "wob", "Wobble", 0.0f, 1.0f, 1.0f, 0.2f, 0.2f, "" },
    { "mix", "Mix", 0.0f, 1.0f, 1.0f, 0.4f, 0.4f, "" },
    { "width", "Width", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "" },
    { "pan", "Pan", -1.0f, 1.0f, 1.0f, 0.0f, 0.5f, "" },
    { "crazy", "Go Crazy", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "" },
    { "duck", "Ducking", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "" },
    { "pingpong", "Ping-Pong", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "" },
    { "sat", "Saturation On", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "" },
    { "satType", "Saturation Type", 0.0f, 2.0f, 1.0f, 0.0f, 0.0f, "" },
    { "agc", "Auto Gain", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "" },
    { "dryKill", "Kill Dry", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "" },
    { "bypass", "Bypass", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "" },
    { "sync", "Sync", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "" },
    { "div", "Division", 0.0f, 7.0f, 1.0f, 2.0f, 2.0f / 7.0f, "" },
};
} // namespace

TEST (ParameterLayout, TwentyParametersInHostOrderWithTheirRangesDefaultsAndLabels)
{
    TamselAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // The loop reads rows by position, so the count must equal the table's twenty rows before any
    // row is used.
    ASSERT_EQ (parameters.size(), 20);

    for (int index = 0; index < 20; ++index)
    {
        const auto& row = rows[index];
        SCOPED_TRACE (row.id);
        // A null result means the parameter is not a ranged one; ASSERT_NE ends the test before it
        // is dereferenced.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterIndex(), index);
        EXPECT_EQ (parameter->paramID, juce::String (row.id));
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getName (100), juce::String (row.name));
        EXPECT_EQ (parameter->getLabel(), juce::String (row.label));
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        // Skew is a computed float, so it is compared within 1e-6 rather than exactly.
        EXPECT_NEAR (range.skew, row.skew, 1.0e-6f);
        EXPECT_FALSE (range.symmetricSkew);

        // the framework stores the default through its normalised form
        EXPECT_NEAR (rawParam (processor.apvts, row.id), row.defaultValue, std::abs (row.defaultValue) * 1.0e-6f);
        EXPECT_NEAR (parameter->getDefaultValue(), row.normalisedDefault, 1.0e-4f);
        // On a freshly built processor the current normalised value should still equal the
        // default.
        EXPECT_NEAR (parameter->getValue(), row.normalisedDefault, 1.0e-4f);
    }
}

TEST (ParameterLayout, SkewedRangesPutTheirCentreAtTheMiddle)
{
    TamselAudioProcessor processor;
    const struct
    {
        const char* id;
        float centre;
    } cases[] = { { "time", 250.0f }, { "hp", 200.0f }, { "lp", 2700.0f } };

    for (const auto& c : cases)
    {
        auto* parameter = processor.apvts.getParameter (c.id);
        // Tolerance is relative to the centre: 0.0025 for time, 0.002 for hp and 0.027 for lp.
        EXPECT_NEAR (parameter->convertFrom0to1 (0.5f), c.centre, c.centre * 1.0e-5f) << c.id;
    }
}

TEST (ParameterLayout, ValuesAreLimitedToTheirRanges)
{
    TamselAudioProcessor processor;
    const struct
    {
        const char* id;
        float normalised, expected;
    } cases[] = {
        { "fb", 1.0f, 1.1f },
        { "res", 0.0f, -6.0f },
        { "res", 1.0f, 14.0f },
        { "time", 0.0f, 20.0f },
        { "time", 1.0f, 2000.0f },
        { "time", 2.0f, 2000.0f },
        { "time", -1.0f, 20.0f },
    };

    for (const auto& c : cases)
    {
        // All cases share one processor in order, so each setting overwrites the last; the 2.0 and
        // -1.0 cases show values outside 0..1 ending at 2000 and 20.
        processor.apvts.getParameter (c.id)->setValueNotifyingHost (c.normalised);
        EXPECT_NEAR (rawParam (processor.apvts, c.id), c.expected, 1.0e-4f) << c.id << " at " << c.normalised;
    }
}

TEST (ParameterLayout, ChoiceListsAndDivisionBeats)
{
    EXPECT_EQ (satTypeChoices(), juce::StringArray ({ "Tape", "Tube", "Fuzz" }));
    EXPECT_EQ (divisionChoices(), juce::StringArray ({ "1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2" }));

    const struct
    {
        int index;
        float beats;
    } cases[] = {
        { -1000, 0.25f },
        { -1, 0.25f },
        { 0, 0.25f },
        { 1, 1.0f / 3.0f },
        { 2, 0.5f },
        { 3, 2.0f / 3.0f },
        { 4, 0.75f },
        { 5, 1.0f },
        { 6, 1.5f },
        { 7, 2.0f },
        { 8, 2.0f },
        { 1000, 2.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (beatsForDivision (c.index), c.beats) << c.index;
}
