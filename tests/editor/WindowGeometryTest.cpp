/*
 * Tests the window geometry helpers as pure functions of a scale and a stage height. A window is
 * 750 times the scale wide and the stage height times the scale high. Scales are clamped to
 * 0.6–1.8 and payload stage heights to 400–2000. A window is refit only when its height is three
 * or more pixels off.
 */
#include "editor/WindowGeometry.h"

#include <gtest/gtest.h>

#include <limits>

using namespace WindowGeometry;

namespace
{
juce::var parse (const char* json)
{
    return juce::JSON::fromString (juce::String (json));
}
} // namespace

// Height example: 0.97 × 811 ≈ 786.7 gives 787 beside the width of 728.
TEST (WindowGeometry, WindowSizeForAScaleRoundsHalvesToTheEvenNeighbour)
{
    const struct
    {
        float scale;
        int stageHeight, width, height;
    } singlePrecision[] = {
        { 0.97f, 811, 728, 787 }, // 727.5 goes to 728
        { 0.75f, 811, 562, 608 }, // 562.5 goes to 562
        { 1.8f, 811, 1350, 1460 },
        { 0.6f, 811, 450, 487 },
        { 1.2f, 811, 900, 973 },
    };
    for (const auto& c : singlePrecision)
        EXPECT_EQ (windowSizeForScale (c.scale, c.stageHeight), juce::Point<int> (c.width, c.height)) << c.scale;

    // These cases repeat float ones, showing that the argument type does not change the size.
    const struct
    {
        double scale;
        int stageHeight, width, height;
    } doublePrecision[] = {
        { 1.25, 878, 938, 1098 }, // 937.5 and 1097.5 both go to the even neighbour
        { 1.8, 811, 1350, 1460 },
        { 0.6, 811, 450, 487 },
    };
    for (const auto& c : doublePrecision)
        EXPECT_EQ (windowSizeForScale (c.scale, c.stageHeight), juce::Point<int> (c.width, c.height)) << c.scale;
}

TEST (WindowGeometry, ScaleIsClampedAndNotANumberCountsAsZero)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // NaN and negative infinity land on 0.6 and positive infinity on 1.8; scales already inside
    // pass unchanged.
    const struct
    {
        float in, out;
    } cases[] = { { 0.3f, 0.6f }, { 0.0f, 0.6f }, { -1.0f, 0.6f }, { nan, 0.6f }, { -inf, 0.6f }, { 2.5f, 1.8f }, { inf, 1.8f }, { 1.0f, 1.0f }, { 0.97f, 0.97f } };

    for (const auto& c : cases)
        EXPECT_EQ (clampScale (c.in), c.out) << c.in;

    // A requested scale is clamped in double precision, to exactly 0.6 and 1.8.
    EXPECT_EQ (clampScale (0.3), 0.6);
    EXPECT_EQ (clampScale (std::numeric_limits<double>::quiet_NaN()), 0.6);
    EXPECT_EQ (clampScale (2.5), 1.8);
    EXPECT_EQ (clampScale (1.25), 1.25);

    // Divides by the 750-pixel width, then clamps: 1500 gives 2.0, cut to 1.8; 100 gives about
    // 0.13, raised to 0.6.
    EXPECT_EQ (scaleForWidth (728), 728.0f / 750.0f);
    EXPECT_EQ (scaleForWidth (1500), 1.8f);
    EXPECT_EQ (scaleForWidth (100), 0.6f);
}

TEST (WindowGeometry, LimitsAndAspectFollowTheStageHeight)
{
    // The limits are the stage height times 0.6 and 1.8, rounded: 811 gives 486.6 and 1459.8, so
    // 487 and 1460.
    EXPECT_EQ (heightLimits (811), juce::Range<int> (487, 1460));
    EXPECT_EQ (heightLimits (878), juce::Range<int> (527, 1580));
    EXPECT_EQ (heightLimits (400), juce::Range<int> (240, 720));
    EXPECT_EQ (heightLimits (2000), juce::Range<int> (1200, 3600));
    EXPECT_DOUBLE_EQ (aspectRatio (878), 750.0 / 878.0);
}

TEST (WindowGeometry, RefitCorrectsThreePixelsOrMoreOnly)
{
    // The target keeps the stage aspect: 728 × 811 / 750 ≈ 787.2 gives 787.
    EXPECT_EQ (refitTarget (728, 811), 787);
    EXPECT_EQ (refitTarget (728, 878), 852);
    EXPECT_EQ (refitTarget (1350, 811), 1460);

    const struct
    {
        int height;
        bool corrected;
    } cases[] = { { 787, false }, { 785, false }, { 789, false }, { 784, true }, { 790, true }, { 0, true } };
    for (const auto& c : cases)
        EXPECT_EQ (needsRefit (c.height, 787), c.corrected) << c.height;
}

TEST (WindowGeometry, FitPayloadGivesAStageHeightWithinRange)
{
    const struct
    {
        const char* json;
        int stageHeight;
    } cases[] = {
        { R"({"h":878})", 878 },
        { R"({"h":300})", 400 },
        { R"({"h":2500})", 2000 },
        { R"({"h":5000})", 2000 },
        { R"({"h":811.9})", 811 }, // cut toward zero
        { R"({"h":812.7})", 812 },
        { R"({"h":"900"})", 900 }, // a text reads as the integer at its start
        { R"({"h":"abc"})", 400 },
        { R"({"h":null})", 400 },
        { R"({})", 400 },
        { R"({"H":900})", 400 }, // keys are exact
        { R"({"h":true})", 400 },
        { R"({"h":[900]})", 400 },
        { R"({"h":-900})", 400 },
        { R"({"h":1e308})", 2000 }, // beyond the integer range: clamped, never wrapped
        { R"({"h":-1e308})", 400 },
        { R"({"h":5000000000})", 2000 },
        { R"({"h":4294967696})", 2000 }, // wraps to 400 as a 32-bit integer
        { R"([878])", 400 },
        { R"(878)", 400 },
    };
    // Anything missing, mistyped or negative gives 400. 4294967696 is 2^32 + 400, so narrowing to
    // 32 bits before clamping would wrongly give 400.
    for (const auto& c : cases)
        EXPECT_EQ (readStageHeight (parse (c.json)), c.stageHeight) << c.json;

    EXPECT_EQ (readStageHeight (juce::var()), 400);
    EXPECT_EQ (readStageHeight (juce::var (std::numeric_limits<double>::quiet_NaN())), 400);
}

TEST (WindowGeometry, ResizePayloadGivesAScaleWithinRange)
{
    const struct
    {
        const char* json;
        double scale;
    } cases[] = {
        { R"({"s":1.25})", 1.25 },
        { R"({"s":2})", 1.8 },
        { R"({"s":0.5})", 0.6 },
        { R"({})", 0.6 },
        { R"({"s":"1.5"})", 1.5 },
        { R"({"s":"nan"})", 0.6 },
        { R"({"s":"inf"})", 1.8 },
        { R"({"s":true})", 1.0 },
        { R"({"s":{}})", 0.6 },
        { R"({"s":1e308})", 1.8 },
    };
    // A missing key or an object counts as zero and becomes 0.6, the text "1.5" reads as its
    // number, and true reads as 1.
    for (const auto& c : cases)
        EXPECT_EQ (readRequestedScale (parse (c.json)), c.scale) << c.json;
}

TEST (WindowGeometry, CountdownFiresOnceOnReachingZero)
{
    // Returns true only on the step that reaches zero; after that the counter stays at zero and
    // each call returns false.
    int ticks = 3;
    EXPECT_FALSE (countDown (ticks));
    EXPECT_FALSE (countDown (ticks));
    EXPECT_TRUE (countDown (ticks));
    EXPECT_EQ (ticks, 0);
    EXPECT_FALSE (countDown (ticks));
    EXPECT_EQ (ticks, 0);
}
