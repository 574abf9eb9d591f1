/*
 * Checks the saturation shaper in three ways: the scalar curve shapeSaturation against a table of
 * values and its clamping, the set-up setUpShaperBlock that turns an enabled flag, curve type and
 * drive into settings plus a small-signal gain, and the four-at-a-time block shaper against the
 * scalar curve. One test runs the whole processor through EngineRig and reads the stored settings
 * back through DelayChainTestAccess, so it depends on the processor running the set-up on each
 * processed block.
 */
#include "engine/Shaper.h"
#include "engine/DelayChainTestAccess.h"
#include "engine/EngineRig.h"

#include <gtest/gtest.h>

namespace
{
// Type codes as passed to setUpShaperBlock; integers outside these three are checked against the
// fuzz curve below.
enum Curve : int
{
    tape = 0,
    tube = 1,
    fuzz = 2
};

// Every code other than 0 and 1 is named Fuzz, matching how out-of-range types behave in the tests
// below.
const char* curveName (int type)
{
    return type == tape ? "Tape" : type == tube ? "Tube"
                                                : "Fuzz";
}
} // namespace

TEST (Shaper, CurvesMatchTheTableOfValues)
{
    // One row per curve and drive, with the expected drive gain, normalisation, small-signal gain
    // and output at -1, -0.5 and 0.5. Tape mirrors around zero and tube does not: at drive 1 the
    // tube output at -0.5 (-0.84456) lies below its output at -1 (-0.83).
    const struct
    {
        int type;
        float drive, driveGain, norm, smallSignalGain, atMinusOne, atMinusHalf, atHalf;
    } cases[] = {
        { tape, 0.0f, 1.0f, 0.761594f, 1.31303f, -1.0f, -0.60678f, 0.60678f },
        { tape, 0.25f, 4.5f, 0.999753f, 4.50108f, -1.0f, -0.97827f, 0.97827f },
        { tape, 1.0f, 15.0f, 1.0f, 14.99887f, -1.0f, -1.0f, 1.0f },
        { tube, 0.0f, 1.0f, 0.761594f, 1.31303f, -0.55862f, -0.29941f, 0.60678f },
        { tube, 0.25f, 4.5f, 0.999753f, 4.50108f, -0.83325f, -0.71696f, 0.97827f },
        { tube, 1.0f, 15.0f, 1.0f, 14.99887f, -0.83f, -0.84456f, 1.0f },
        { fuzz, 0.0f, 1.0f, 0.997629f, 2.00314f, -1.0f, -0.68997f, 0.68997f },
        { fuzz, 0.25f, 4.5f, 1.0f, 8.96767f, -1.0f, -1.0f, 1.0f },
        { fuzz, 1.0f, 15.0f, 1.0f, 29.64288f, -1.0f, -1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << curveName (c.type) << " drive " << c.drive);
        const auto block = setUpShaperBlock (true, c.type, c.drive);
        // Drive gain is compared exactly; the derived values are compared within 1e-5.
        EXPECT_EQ (block.settings.driveGain, c.driveGain);
        EXPECT_NEAR (block.settings.norm, c.norm, 1.0e-5f);
        EXPECT_NEAR (block.smallSignalGain, c.smallSignalGain, 1.0e-5f);
        EXPECT_NEAR (shapeSaturation (-1.0f, block.settings), c.atMinusOne, 1.0e-5f);
        EXPECT_NEAR (shapeSaturation (-0.5f, block.settings), c.atMinusHalf, 1.0e-5f);
        EXPECT_NEAR (shapeSaturation (0.5f, block.settings), c.atHalf, 1.0e-5f);
        // At every curve and drive an input of +1 lands on 1, so the normalisation lines up the
        // positive end of each curve.
        EXPECT_NEAR (shapeSaturation (1.0f, block.settings), 1.0f, 1.0e-6f);
    }
}

TEST (Shaper, ClampsBeyondTheRangeAndMapsZeroToZero)
{
    // Type 7 and the disabled case are included so that clamping and the zero point hold on every
    // path, not only on the three tabled curves.
    for (bool enabled : { true, false })
        for (int type : { 0, 1, 2, 7 })
            for (float drive : { 0.0f, 0.3f, 1.0f })
            {
                SCOPED_TRACE (testing::Message() << "enabled " << enabled << " type " << type << " drive " << drive);
                const auto s = setUpShaperBlock (enabled, type, drive).settings;
                // Beyond ±1 the result must equal the result at ±1 bit for bit, even for an input
                // of 1e9.
                EXPECT_EQ (shapeSaturation (2.0f, s), shapeSaturation (1.0f, s));
                EXPECT_EQ (shapeSaturation (1.0e9f, s), shapeSaturation (1.0f, s));
                EXPECT_EQ (shapeSaturation (-3.0f, s), shapeSaturation (-1.0f, s));
                EXPECT_EQ (shapeSaturation (0.0f, s), 0.0f);
            }
}

TEST (Shaper, SaturationOffOnlyClamps)
{
    for (int type : { tape, tube, fuzz })
        for (float drive : { 0.0f, 0.6f, 1.0f })
        {
            // With saturation off, drive and type no longer matter: norm and small-signal gain are
            // 1, and the output is exactly the input limited to [-1, 1]. For example, -0.37 stays
            // -0.37 and 1.5 becomes 1.
            const auto block = setUpShaperBlock (false, type, drive);
            EXPECT_EQ (block.settings.norm, 1.0f);
            EXPECT_EQ (block.smallSignalGain, 1.0f);
            for (float x : { -5.0f, -1.0f, -0.37f, 0.0f, 0.001f, 0.8f, 1.0f, 1.5f })
                EXPECT_EQ (shapeSaturation (x, block.settings), juce::jlimit (-1.0f, 1.0f, x)) << x;
        }
}

TEST (Shaper, TypesOutsideTheThreeTakeTheFuzzCurve)
{
    for (int type : { 3, 17, -1 })
        for (float drive : { 0.0f, 0.25f })
        {
            // Types 3, 17 and -1 must give norm, small-signal gain and samples that equal type 2
            // at the same drive bit for bit.
            const auto fuzzBlock = setUpShaperBlock (true, fuzz, drive);
            const auto other = setUpShaperBlock (true, type, drive);
            EXPECT_EQ (other.settings.norm, fuzzBlock.settings.norm);
            EXPECT_EQ (other.smallSignalGain, fuzzBlock.smallSignalGain);
            for (float x : { -1.0f, -0.5f, -0.01f, 0.2f, 0.9f })
                EXPECT_EQ (shapeSaturation (x, other.settings), shapeSaturation (x, fuzzBlock.settings)) << type << " " << x;
        }
}

TEST (Shaper, TubeNegativeHalfNeverReachesMinusOne)
{
    // At full drive the tube curve's negative side dips and then recovers. Sweeping x from 0 to -1
    // in 1001 steps of 0.001, the lowest output is about -0.845 near x = -0.45, while x = -1 gives
    // -0.83 in the table.
    const auto s = setUpShaperBlock (true, tube, 1.0f).settings;
    float lowest = 0.0f, where = 0.0f;
    for (int i = 0; i <= 1000; ++i)
    {
        const float x = -(float) i / 1000.0f;
        if (const float y = shapeSaturation (x, s); y < lowest)
        {
            lowest = y;
            where = x;
        }
    }
    EXPECT_NEAR (lowest, -0.845f, 1.0e-3f);
    EXPECT_NEAR (where, -0.45f, 0.05f);
}

TEST (Shaper, FuzzFlattensOnceDriveTimesInputReachesItsKnee)
{
    // At drive 0.25 the drive gain is 4.5, so the knee is about 1.609 / 7.2 = 0.2235. Just below
    // the knee the output is still under 1; just above it the output is exactly ±1.
    const auto s = setUpShaperBlock (true, fuzz, 0.25f).settings;
    const float knee = std::log (5.0f) / (1.6f * 4.5f); // about 0.2235
    EXPECT_LT (shapeSaturation (knee * 0.99f, s), 1.0f);
    EXPECT_EQ (shapeSaturation (knee * 1.01f, s), 1.0f);
    EXPECT_EQ (shapeSaturation (-knee * 1.01f, s), -1.0f);
}

// The processor runs the block set-up from its parameters and shapes with the stored settings.
TEST (Shaper, ProcessorTakesItsSettingsFromTheParametersEachBlock)
{
    EngineRig rig;
    rig.prepare();
    rig.set ("satType", 2.0f);
    rig.set ("drive", 0.25f);
    // Processing 64 samples makes the processor run the block set-up, so after this call the
    // stored settings reflect the new parameter values.
    rig.processSilence (64);

    const DelayChainTestAccess chain (rig.processor);
    // Type 2 at drive 0.25 gives the fuzz row of the table: drive gain 4.5 and norm 1. Enabled is
    // true although "sat" was never set, so that parameter's default turns saturation on.
    EXPECT_EQ (chain.shaper().type, 2);
    EXPECT_TRUE (chain.shaper().enabled);
    EXPECT_EQ (chain.shaper().driveGain, 4.5f);
    EXPECT_EQ (chain.shaper().norm, 1.0f);
    // The braces build the settings in the order enabled, type, drive gain, norm, so the chain's
    // own shaping of 0.1 must equal the scalar curve exactly.
    EXPECT_EQ (chain.shapeSample (0.1f), shapeSaturation (0.1f, { true, 2, 4.5f, 1.0f }));

    // Setting sat to 0 disables the shaper from the next block on: 3 is clamped to 1 and -0.25
    // passes through unchanged.
    rig.set ("sat", 0.0f);
    rig.processSilence (64);
    EXPECT_FALSE (chain.shaper().enabled);
    EXPECT_EQ (chain.shaper().norm, 1.0f);
    EXPECT_EQ (chain.shapeSample (3.0f), 1.0f);
    EXPECT_EQ (chain.shapeSample (-0.25f), -0.25f);
}

// The chain shapes four samples at a time with vector tanh and exp; they must stay within a few
// units in the last place of the scalar curve everywhere in and beyond the input range.
TEST (Shaper, BlockShaperFollowsTheScalarCurve)
{
    // 2403 is 600 groups of four plus three, so the last three samples run through the tail.
    constexpr int count = 2403; // not a multiple of four: the tail takes the same path
    std::vector<float> input ((size_t) count), gain ((size_t) count), output ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        // Input runs evenly from -1.2 at i = 0 to 1.2 at i = 2402, in steps of about 0.001, so
        // both clamped ends are covered.
        input[(size_t) i] = -1.2f + 2.4f * (float) i / (float) (count - 1);
        // Gain cycles through 0.5, 0.6 and on to 1.1 with a period of 7, so neighbouring samples
        // within a group of four get different gains.
        gain[(size_t) i] = 0.5f + (float) (i % 7) * 0.1f;
    }

    for (bool enabled : { true, false })
        for (int type : { 0, 1, 2, 5 })
            for (float drive : { 0.0f, 0.03f, 0.25f, 0.6f, 1.0f })
            {
                SCOPED_TRACE (testing::Message() << "enabled " << enabled << " type " << type << " drive " << drive);
                const auto s = setUpShaperBlock (enabled, type, drive).settings;
                // The block shaper scales each shaped sample by its gain, so the reference is the
                // scalar curve times that gain, and the largest absolute difference must stay at
                // or below 4e-7.
                shapeSaturationBlock (input.data(), gain.data(), output.data(), count, s);

                float worst = 0.0f;
                for (size_t i = 0; i < (size_t) count; ++i)
                    worst = std::max (worst, std::abs (output[i] - shapeSaturation (input[i], s) * gain[i]));
                EXPECT_LE (worst, 4.0e-7f);
            }
}
