/*
 * Tests the delay chain behind TamselAudioProcessor by driving it through EngineRig and reading
 * its inner state through DelayChainTestAccess. The helpers build stereo test signals (impulses, 1
 * kHz bursts, seeded noise) and measure the result: RMS of a repeat, runs of exact zeros, silent
 * lines, finite samples. Each test follows the same order: set parameters, prepare at a rate,
 * process the signal, then check the output samples, the values the processor publishes, and the
 * chain's fields. The last test skips the processor. It feeds the same Settings and the same
 * irregular block sizes to the chunked loop and to the per-sample loop, and compares the two.
 */
#include "engine/DelayChainTestAccess.h"
#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
// Worked: 0.25 s × 44100 = 11025 samples. The same 250 ms default gives 12000 at 48 kHz and 24000
// at 96 kHz in the impulse test below.
constexpr int echoAt44k = 11025; // 250 ms: Sync at 120 bpm, "1/8"

// Silence with a single sample on each side at index at, which must be below numSamples. Passing 0
// for one side gives a one-sided impulse.
Stereo impulse (int numSamples, int at, float left, float right)
{
    auto s = Stereo::silence (numSamples);
    s.l[(size_t) at] = left;
    s.r[(size_t) at] = right;
    return s;
}

// A 1 kHz burst of 20 ms at 44.1 kHz: well inside both filters' pass bands and quiet enough that
// the shaper and Auto Gain act as unity gain, so the repeats show the routing's own gains.
constexpr int burstLength = 882;

// The samples from at to at + 882 must fit inside numSamples, because the writes go through
// unchecked vector indexing. The sine always uses 44100 as its rate, so the burst is 1 kHz only
// when the rig runs at 44.1 kHz.
Stereo burst (int numSamples, float left, float right, int at = 0)
{
    auto s = Stereo::silence (numSamples);
    for (int i = 0; i < burstLength; ++i)
    {
        const auto v = (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 44100.0);
        s.l[(size_t) (at + i)] = left * v;
        s.r[(size_t) (at + i)] = right * v;
    }
    return s;
}

// Uniform noise in ±amplitude, drawn left then right for each sample. The same seed gives the same
// signal, which lets two rigs be fed identical input.
Stereo noise (int numSamples, float amplitude, int seed = 1)
{
    juce::Random random (seed);
    auto s = Stereo::silence (numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        s.l[(size_t) i] = amplitude * (random.nextFloat() * 2.0f - 1.0f);
        s.r[(size_t) i] = amplitude * (random.nextFloat() * 2.0f - 1.0f);
    }
    return s;
}

// RMS of the steady middle of a repeat that starts at start.
float repeatLevel (const std::vector<float>& channel, int start)
{
    // Sums samples start + 300 up to start + 800, so 500 values in all. This skips the onset and
    // stays inside the 882-sample burst, so a repeat's level is measured on its steady part. The
    // channel must hold at least start + 800 samples.
    double sum = 0.0;
    for (int i = start + 300; i < start + 800; ++i)
        sum += (double) channel[(size_t) i] * channel[(size_t) i];
    return (float) std::sqrt (sum / 500.0);
}

bool allZero (const std::vector<float>& channel, int from, int to)
{
    // The range is half-open, [from, to). An empty range counts as all zero.
    for (int i = from; i < to; ++i)
        if (channel[(size_t) i] != 0.0f)
            return false;
    return true;
}

bool isSilent (const juce::Array<float>& line)
{
    // Exact comparison with zero. Any residue, however tiny, counts as sound, which is what tests
    // of clearing and routing need.
    return std::all_of (line.begin(), line.end(), [] (float v)
                        { return v == 0.0f; });
}

bool allFinite (const std::vector<float>& channel)
{
    return std::all_of (channel.begin(), channel.end(), [] (float v)
                        { return std::isfinite (v); });
}

// Joins the parts end to end in the order given, so a test can build a timeline: before, event,
// after.
Stereo concat (std::initializer_list<Stereo> parts)
{
    Stereo all;
    for (const auto& p : parts)
    {
        all.l.insert (all.l.end(), p.l.begin(), p.l.end());
        all.r.insert (all.r.end(), p.r.begin(), p.r.end());
    }
    return all;
}

// Accepts any layout, so that a test can give the processor a single output channel.
struct AnyLayoutProcessor : TamselAudioProcessor
{
    // Accepts every bus layout, which lets the early-return test ask for a mono output that the
    // processor itself would refuse.
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};
} // namespace

TEST (DelayChain, PrepareSizesTheLinesForTheRate)
{
    const struct
    {
        double rate;
        // Each length is 4.5 s of samples plus 8. For example, 44100 × 4.5 = 198450, plus 8 gives
        // 198458; 22050 × 4.5 = 99225, plus 8 gives 99233.
        int length;
    } cases[] = { { 44100.0, 198458 }, { 48000.0, 216008 }, { 22050.0, 99233 }, { 96000.0, 432008 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        EngineRig rig;
        const DelayChainTestAccess chain (rig.processor);
        rig.prepare (c.rate);
        // The noise fills the lines with sound and the clear request is left pending. The second
        // prepare must therefore empty the lines itself, not through the request.
        rig.process (noise (4000, 0.5f)); // leave something behind that the next prepare must clear
        rig.processor.clearRequested = true;
        rig.prepare (c.rate, 256);

        auto& p = rig.processor;
        EXPECT_EQ (chain.delayLength, c.length);
        ASSERT_EQ (chain.delayLineL.size(), c.length);
        ASSERT_EQ (chain.delayLineR.size(), c.length);
        EXPECT_TRUE (isSilent (chain.delayLineL));
        EXPECT_TRUE (isSilent (chain.delayLineR));
        EXPECT_EQ (chain.writePos, 0);
        // The glide starts on the 250 ms default, 0.25 × rate samples, rather than gliding in from
        // zero.
        EXPECT_EQ (chain.smoothedDelayL, (float) (0.25 * c.rate));
        EXPECT_EQ (chain.smoothedDelayR, (float) (0.25 * c.rate));
        EXPECT_EQ (chain.lfoPhase[0] + chain.lfoPhase[1] + chain.lfoPhase[2] + chain.lfoPhase[3], 0.0);
        EXPECT_EQ (chain.agcEnvelope + chain.limiterEnvelope + chain.duckEnvelope, 0.0f);
        // Each coefficient is exp(−1 / (rate × τ)): τ is 2 ms for the Auto Gain attack, 100 ms for
        // the limiter release and 250 ms for the duck release. Preparing at a new rate must
        // recompute all three.
        EXPECT_NEAR (chain.agcAttackCoef, std::exp (-1.0 / (c.rate * 0.002)), 1.0e-6);
        EXPECT_NEAR (chain.limiterReleaseCoef, std::exp (-1.0 / (c.rate * 0.1)), 1.0e-6);
        EXPECT_NEAR (chain.duckReleaseCoef, std::exp (-1.0 / (c.rate * 0.25)), 1.0e-6);
        EXPECT_TRUE (p.clearRequested.load()) << "prepare leaves a pending clear request to the next block";

        // a later prepare jumps to the last targets instead of fading in again
        EXPECT_FALSE (chain.dryGain.isSmoothing());
        EXPECT_EQ (chain.dryGain.getCurrentValue(), chain.dryGain.getTargetValue());
        // Equal-power dry gain at the default mix of 0.4: cos(0.4 × π/2) ≈ 0.809.
        EXPECT_NEAR (chain.dryGain.getCurrentValue(), std::cos (0.4 * juce::MathConstants<double>::halfPi), 1.0e-6);
    }
}

TEST (DelayChain, FirstBlockFadesTheGainsInOverThirtyMilliseconds)
{
    EngineRig rig;
    // With bypass on, the output is the dry input, so the fade-in of the gains shows directly on a
    // steady 0.5 input.
    rig.set ("bypass", 1.0f);
    rig.prepare();
    Stereo dc { std::vector<float> (2000, 0.5f), std::vector<float> (2000, 0.5f) };
    const auto out = rig.process (dc, 2000);

    const int ramp = 1323; // floor (0.03 × 44100)
    // The first sample is already above zero but still tiny, so the ramp starts from silence. It
    // reaches 0.5 exactly at the 1323rd sample, index 1322, and stays there.
    EXPECT_GT (out.l[0], 0.0f);
    EXPECT_LT (out.l[0], 0.001f);
    EXPECT_LT (out.l[ramp - 2], 0.5f);
    EXPECT_EQ (out.l[ramp - 1], 0.5f);
    EXPECT_EQ (out.r[1999], 0.5f);
}

TEST (DelayChain, EarlyReturnsLeaveBufferAndPublishedValuesUntouched)
{
    enum Situation
    {
        unprepared,
        emptyBuffer,
        oneOutputChannel,
        oneChannelBuffer,
        badRate
    };

    // In each situation processBlock must return before touching anything: the buffer, the pending
    // clear, the meters, the transport values, the scope position and the chain's write position.
    for (auto situation : { unprepared, emptyBuffer, oneOutputChannel, oneChannelBuffer, badRate })
    {
        SCOPED_TRACE (situation);
        BasicEngineRig<AnyLayoutProcessor> rig;
        const DelayChainTestAccess chain (rig.processor);
        auto& p = rig.processor;
        if (situation == oneOutputChannel)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::stereo());
            layout.outputBuses.add (juce::AudioChannelSet::mono());
            ASSERT_TRUE (p.setBusesLayout (layout));
        }
        // A zero sample rate is one of the early-return cases. The unprepared case skips prepare
        // altogether.
        if (situation == badRate)
            rig.prepare (0.0);
        else if (situation != unprepared)
            rig.prepare();

        rig.usePlayHead();
        // The play head reports 90 bpm and playing, but hostBpm must stay at its 120 default and
        // hostPlaying at false. This shows the early return happens before the play head is read.
        rig.playHead.report (90.0, true, 12.0);
        p.clearRequested = true;
        // Values set by hand, unlike the ones a real block would publish. They must survive the
        // call unchanged.
        p.outputPeakL = 0.25f;
        p.gainReductionDb = -3.0f;

        const auto in = noise (situation == emptyBuffer ? 0 : 256, 0.5f);
        auto data = in;
        float* channels[] = { data.l.data(), data.r.data() };
        // The buffer wraps the vectors' own memory, so whatever processBlock writes lands in data
        // and can be compared with in. With oneChannelBuffer only the left vector is handed over.
        juce::AudioBuffer<float> buffer (channels, situation == oneChannelBuffer ? 1 : 2, in.size());
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);

        EXPECT_EQ (data.l, in.l);
        EXPECT_EQ (data.r, in.r);
        EXPECT_TRUE (p.clearRequested.load());
        EXPECT_EQ (p.outputPeakL.load(), 0.25f);
        EXPECT_EQ (p.outputPeakR.load(), 0.0f);
        EXPECT_EQ (p.gainReductionDb.load(), -3.0f);
        EXPECT_EQ (p.hostBpm.load(), 120.0f);
        EXPECT_FALSE (p.hostPlaying.load());
        EXPECT_EQ (p.hostTimeSeconds.load(), 0.0);
        EXPECT_EQ (p.scopeWritePos.load(), 0);
        EXPECT_FALSE (chain.wasPlaying);
        EXPECT_EQ (chain.writePos, 0);
    }
}

TEST (DelayChain, ImpulseReturnsAtExactlyTheDelayWithoutWobble)
{
    const struct
    {
        double rate;
        int delay;
    } cases[] = { { 44100.0, echoAt44k }, { 48000.0, 12000 }, { 96000.0, 24000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        EngineRig rig;
        rig.set ("wob", 0.0f);
        rig.prepare (c.rate);
        // The impulse sits at index 0 and is processed in blocks, the second argument. Index 0 of
        // the output holds the dry impulse, so the zero check starts at 1.
        const auto out = rig.process (impulse (c.delay + 100, 0, 0.5f, 0.5f), 480);

        EXPECT_TRUE (allZero (out.l, 1, c.delay));
        EXPECT_NE (out.l[(size_t) c.delay], 0.0f);
        EXPECT_TRUE (allZero (out.r, 1, c.delay + 100)) << "the first ping-pong repeat is on the left only";
    }
}

TEST (DelayChain, PingPongAlternatesSidesWithGainsOneOneFeedbackSquared)
{
    EngineRig rig;
    rig.set ("wob", 0.0f);
    rig.set ("fb", 0.8f);
    rig.prepare();
    // raw reads the value the parameter actually holds after its range rounds 0.8, so the expected
    // ratios use the same feedback the chain uses.
    const float f = rig.raw ("fb");
    // The 4 × 11025 + 1000 samples hold four repeats plus room for repeatLevel's window, which
    // ends 800 samples after the last repeat starts.
    const auto out = rig.process (burst (4 * echoAt44k + 1000, 0.01f, 0.01f));

    const float first = repeatLevel (out.l, echoAt44k);
    // Ping-pong repeats alternate: left at 1 × delay, right at 2 ×, left at 3 ×, right at 4 ×.
    const float second = repeatLevel (out.r, 2 * echoAt44k);
    const float third = repeatLevel (out.l, 3 * echoAt44k);
    const float fourth = repeatLevel (out.r, 4 * echoAt44k);

    EXPECT_GT (first, 0.001f);
    // each pass through the filters costs about 0.05 % at 1 kHz
    EXPECT_NEAR (second / first, 1.0f, 0.005f);
    // Per the test's name, the step from the second repeat to the third costs feedback squared, f
    // × f, while the crossings between sides keep unity gain.
    EXPECT_NEAR (third / second, f * f, 0.005f);
    EXPECT_NEAR (fourth / third, 1.0f, 0.005f);

    EXPECT_TRUE (allZero (out.r, burstLength, 2 * echoAt44k)) << "nothing reaches the right side before the second repeat";
    // At each repeat the side not being fed must be at least 80 dB below the first repeat, since
    // 1e-4 in amplitude is −80 dB.
    EXPECT_LT (repeatLevel (out.l, 2 * echoAt44k), first * 1.0e-4f);
    EXPECT_LT (repeatLevel (out.r, 3 * echoAt44k), first * 1.0e-4f);
}

TEST (DelayChain, NormalModeKeepsEachSideToItself)
{
    for (bool leftOnly : { true, false })
    {
        SCOPED_TRACE (leftOnly ? "left input" : "right input");
        EngineRig rig;
        rig.set ("wob", 0.0f);
        rig.set ("fb", 0.8f);
        rig.set ("pingpong", 0.0f);
        rig.prepare();
        const float f = rig.raw ("fb");
        const auto out = rig.process (burst (2 * echoAt44k + 1000, leftOnly ? 0.01f : 0.0f, leftOnly ? 0.0f : 0.01f));

        // Normal mode: the fed side carries the repeats and the other side must stay exactly zero,
        // with no crosstalk through width or pan at their defaults.
        const auto& fed = leftOnly ? out.l : out.r;
        const auto& other = leftOnly ? out.r : out.l;
        EXPECT_TRUE (allZero (other, 0, other.size()));
        EXPECT_GT (repeatLevel (fed, echoAt44k), 0.001f);
        // In normal mode each repeat costs feedback once: the second repeat's level over the first
        // is f.
        EXPECT_NEAR (repeatLevel (fed, 2 * echoAt44k) / repeatLevel (fed, echoAt44k), f, 0.005f);
    }
}

TEST (DelayChain, MonoInputReachesBothSides)
{
    for (bool pingpong : { false, true })
    {
        SCOPED_TRACE (pingpong ? "ping-pong" : "normal");
        EngineRig rig;
        const DelayChainTestAccess chain (rig.processor);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        // A mono input bus on a stereo output. The input's second channel is then not part of the
        // input, yet the host's buffer still carries it.
        ASSERT_TRUE (rig.processor.setBusesLayout (layout));
        rig.set ("wob", 0.0f);
        rig.set ("pingpong", pingpong ? 1.0f : 0.0f);
        rig.prepare();

        // the host leaves whatever it likes in the second channel of a mono input
        auto in = burst (2000, 0.01f, 0.0f);
        // The 0.3 filling the right input channel must be ignored. The mono input is copied to
        // both sides, so the head's left and right match exactly.
        std::fill (in.r.begin(), in.r.end(), 0.3f);
        const auto head = rig.process (in, 2000);
        EXPECT_EQ (head.l, head.r);

        // After 2000 samples, fewer than one delay, the right line holds only what the input wrote
        // directly. It must be silent in ping-pong and filled in normal mode.
        const bool rightLineSilent = isSilent (chain.delayLineR);
        EXPECT_EQ (rightLineSilent, pingpong) << "in ping-pong the input enters the left line only";

        // Processing one delay more brings the first repeat. In ping-pong it comes on the left
        // only; in normal mode it is identical on both sides.
        const auto tail = rig.processSilence (echoAt44k);
        if (pingpong)
            EXPECT_TRUE (allZero (tail.r, 0, tail.size()));
        else
            EXPECT_EQ (tail.l, tail.r);
    }
}

TEST (DelayChain, SyncFollowsTheHostTempo)
{
    const struct
    {
        std::optional<double> bpm;
        int division;
        bool sync;
        float expectedMs;
    } cases[] = {
        { 10.0, 0, true, 750.0f }, // 10 bpm counts as 20: 3000 ms per beat
        { 10.0, 3, true, 2000.0f },
        { 10.0, 4, true, 2000.0f }, // clamped
        { 10.0, 7, true, 2000.0f },
        { 400.0, 0, true, 37.5f },
        { 1000.0, 0, true, 20.0f }, // 15 ms clamps at 20
        { 120.0, 5, true, 500.0f },
        { 90.0, 6, true, 1000.0f },
        { {}, 7, true, 1000.0f }, // a position without tempo keeps 120 bpm
        { 10.0, 0, false, 1234.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.bpm ? *c.bpm : -1.0) << " bpm, division " << c.division << ", sync " << c.sync);
        EngineRig rig;
        const DelayChainTestAccess chain (rig.processor);
        rig.usePlayHead();
        // Reports the tempo, or none when bpm is empty, with the transport stopped. The sync cases
        // need only the tempo.
        rig.playHead.report (c.bpm, false);
        // Worked from the cases: at 400 bpm a beat lasts 150 ms and division 0 gives 37.5 ms, a
        // quarter of it. At 120 bpm, division 5 gives 500 ms and division 7 gives 1000 ms. At 10
        // bpm divisions 3 to 7 all give 2000 ms.
        rig.set ("div", (float) c.division);
        rig.set ("sync", c.sync ? 1.0f : 0.0f);
        rig.set ("time", 1234.0f);
        rig.prepare();
        // Three seconds in blocks of 4096 is far beyond the 80 ms glide time constant, so the
        // glide has settled on its target.
        rig.processSilence (3 * 44100, 4096);

        // Without sync the chain uses the time parameter itself. It is read back through raw
        // because 1234 ms comes back a little off from its normalised value.
        const float ms = c.sync ? c.expectedMs : rig.raw ("time");
        // There are 44.1 samples per millisecond at 44.1 kHz, so 750 ms is 33075 samples.
        const float samples = ms * 44.1f;
        // the glide settles on its target; only the time's own rounding remains
        EXPECT_NEAR (chain.smoothedDelayL, samples, samples * 1.0e-6f);
        EXPECT_EQ (chain.smoothedDelayL, chain.smoothedDelayR);
        // The published tempo is the host's own value, 10 or 1000, not the clamped one the delay
        // uses. It stays 120 when the host gives none.
        EXPECT_EQ (rig.processor.hostBpm.load(), c.bpm ? (float) *c.bpm : 120.0f);
    }
}

TEST (DelayChain, TimeChangeGlidesWithAnEightyMillisecondTimeConstant)
{
    EngineRig rig;
    const DelayChainTestAccess chain (rig.processor);
    rig.set ("sync", 0.0f);
    rig.prepare();
    rig.processSilence (64);
    // The default 250 ms comes back from its normalised value a hair off, which the glide takes
    // exactly; a glide from anywhere else would still be far from it after 64 samples.
    const float start = (float) ((double) rig.raw ("time") * 0.001 * 44100.0);
    EXPECT_EQ (chain.smoothedDelayL, start) << "250 ms: no glide at start";
    EXPECT_NEAR (start, 11025.0f, 0.01f);

    rig.set ("time", 2000.0f);
    // 3528 samples at 44.1 kHz is 80 ms, fed in blocks of 441.
    rig.processSilence (3528, 441); // 80 ms
    // The fraction of the way covered from 11025 samples (250 ms) to 88200 samples (2000 ms).
    const float covered = (chain.smoothedDelayL - 11025.0f) / (88200.0f - 11025.0f);
    // After one time constant a one-pole glide covers 1 − e^−1 ≈ 0.632 of the way.
    EXPECT_NEAR (covered, 1.0f - std::exp (-1.0f), 0.002f);
}

// Once the glide has settled the read sits on the target exactly, however far the single-precision
// one-pole would stall short of it, so echoes keep to the grid repeat after repeat.
TEST (DelayChain, SettledGlideReadsAtTheTargetAndEchoesRepeatAtExactlyThatSpacing)
{
    struct Case
    {
        double rate;
        float ms; // 0: Sync with "1/2" at the default 120 bpm
    };
    std::vector<Case> cases;
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (float ms : { 20.0f, 250.0f, 1000.0f, 2000.0f, 0.0f })
            cases.push_back ({ rate, ms });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << (c.ms > 0.0f ? juce::String (c.ms) + " ms" : "1/2 at 120 bpm"));
        // The target in samples. A delay of 0 ms means sync at "1/2" and 120 bpm, which is 1000
        // ms. Worked: 20 ms at 44100 Hz is 882 samples and 1000 ms at 192000 Hz is 192000.
        const float target = (float) ((c.ms > 0.0f ? c.ms : 1000.0f) * 0.001 * c.rate);
        const int delay = (int) target;
        // The echo-spacing checks below compare exact sample indices, so the target must be a
        // whole number of samples.
        ASSERT_EQ ((float) delay, target) << "whole-sample delays only";

        // The glide from 250 ms at start, then an impulse, with the filters open.
        const auto render = [&c, target, delay] (float feedback)
        {
            EngineRig rig;
            const DelayChainTestAccess chain (rig.processor);
            rig.set ("wob", 0.0f);
            // High-pass at 20 Hz and low-pass at 18 kHz: the filters are as open as they go, so
            // the impulse's echo starts on its exact sample.
            rig.set ("hp", 20.0f);
            rig.set ("lp", 18000.0f);
            rig.set ("pingpong", 0.0f);
            rig.set ("fb", feedback);
            rig.set ("sync", c.ms > 0.0f ? 0.0f : 1.0f);
            rig.set ("div", 7.0f);
            // Stored as it is: the way through a normalised value would leave a fraction of a sample.
            rig.processor.apvts.getRawParameterValue ("time")->store (c.ms > 0.0f ? c.ms : 20.0f);
            rig.prepare (c.rate);
            // 1.5 s of silence lets the glide travel from 250 ms to any target here, including
            // 2000 ms, and settle on it.
            rig.processSilence ((int) (1.5 * c.rate));
            EXPECT_EQ (chain.smoothedDelayL, target);
            EXPECT_EQ (chain.smoothedDelayR, target);
            // 2 × delay + 100 samples holds the direct impulse, the first echo and the start of
            // the second repeat.
            return rig.process (impulse (2 * delay + 100, 0, 0.5f, 0.5f));
        };

        // Without feedback the only echo starts at the delay. With feedback everything up to the
        // second repeat is the same, and that repeat starts one delay after the first.
        const auto once = render (0.0f);
        const auto repeating = render (0.5f);
        // Returns the index of the first non-zero sample at or after from, or the size when there
        // is none.
        const auto firstNonZero = [] (const std::vector<float>& v, int from)
        {
            while (from < (int) v.size() && v[(size_t) from] == 0.0f)
                ++from;
            return from;
        };
        EXPECT_EQ (firstNonZero (once.l, 1), delay);
        int second = 0;
        // The two renders differ only in feedback. Their outputs stay identical until feedback
        // first contributes, and the second repeat, one delay after the first, is where that
        // happens.
        while (second < once.size() && once.l[(size_t) second] == repeating.l[(size_t) second])
            ++second;
        EXPECT_EQ (second, 2 * delay);
    }
}

TEST (DelayChain, FeedbackAboveLimitNeedsSaturationOrAutoGain)
{
    const struct
    {
        float fb;
        bool sat, agc;
        float expected;
    } cases[] = {
        { 1.1f, true, true, 1.1f },
        { 1.1f, true, false, 1.1f },
        { 1.1f, false, true, 1.1f },
        { 1.1f, false, false, 0.97f },
        { 0.5f, false, false, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fb " << c.fb << " sat " << c.sat << " agc " << c.agc);
        EngineRig rig;
        const DelayChainTestAccess chain (rig.processor);
        rig.set ("fb", c.fb);
        rig.set ("sat", c.sat ? 1.0f : 0.0f);
        rig.set ("agc", c.agc ? 1.0f : 0.0f);
        rig.prepare();
        rig.processSilence (64);
        // Feedback of 1.1 is kept while saturation or Auto Gain is on. With both off the target is
        // capped at 0.97, and a feedback below the cap passes unchanged.
        EXPECT_EQ (chain.feedbackGain.getTargetValue(), c.expected == 0.97f ? 0.97f : rig.raw ("fb"));
    }
}

TEST (DelayChain, FeedbackIsCappedAfterTheHostStopsUnlessGoingCrazy)
{
    enum Transport
    {
        noPosition,
        playing,
        stopped
    };

    const struct
    {
        Transport transport;
        float crazy;
        bool capped, wasPlaying, stoppedAfterPlay;
    } steps[] = {
        { noPosition, 0.0f, false, false, false },
        { stopped, 0.0f, false, false, false }, // never played: no latch
        { playing, 0.0f, false, true, false },
        { stopped, 0.0f, true, false, true },
        { stopped, 0.0f, true, false, true },
        { stopped, 0.01f, false, false, true },
        { stopped, 0.005f, true, false, true },
        { playing, 0.0f, false, true, false },
        { noPosition, 0.0f, false, true, false }, // the last reported state holds
        { stopped, 0.0f, true, false, true },
    };

    EngineRig rig;

    const DelayChainTestAccess chain (rig.processor);
    rig.set ("fb", 1.0f);
    rig.usePlayHead();
    rig.prepare();
    int index = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (index++);
        if (step.transport == noPosition)
            rig.playHead.position.reset();
        else
            rig.playHead.report (120.0, step.transport == playing);
        rig.set ("crazy", step.crazy);
        // One short block per step is enough: the test checks the target of the feedback ramp, not
        // the gain reached.
        rig.processSilence (64);

        EXPECT_EQ (chain.feedbackGain.getTargetValue(), step.capped ? 0.85f : rig.raw ("fb"));
        EXPECT_EQ (chain.wasPlaying, step.wasPlaying);
        EXPECT_EQ (chain.stoppedAfterPlay, step.stoppedAfterPlay);
    }
}

TEST (DelayChain, TransportValuesArePublishedWhenTheHostGivesThem)
{
    EngineRig rig;
    rig.usePlayHead();
    rig.prepare();
    auto& p = rig.processor;

    rig.playHead.report (97.5, true, 3.25);
    rig.processSilence (32);
    EXPECT_EQ (p.hostBpm.load(), 97.5f);
    EXPECT_TRUE (p.hostPlaying.load());
    EXPECT_EQ (p.hostTimeSeconds.load(), 3.25);

    // A report with no tempo keeps the published 97.5. The playing flag follows the report, and
    // the time, absent here, stays at 3.25.
    rig.playHead.report ({}, false);
    rig.processSilence (32);
    EXPECT_EQ (p.hostBpm.load(), 97.5f);
    EXPECT_FALSE (p.hostPlaying.load());
    EXPECT_EQ (p.hostTimeSeconds.load(), 3.25);
}

// A buggy host may report NaN, 0, a negative or an infinite tempo: the last valid one stays, and
// 120 before any.
TEST (DelayChain, AHostTempoThatIsNoPositiveNumberKeepsTheLastValidOne)
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    // Among these, 1.0e300 and 1.0e-300 are finite and positive as doubles but lie beyond what a
    // float can hold, so a check made only on the double value would not catch them.
    const double invalid[] = { std::numeric_limits<double>::quiet_NaN(), 0.0, -0.0, -120.0, infinity, -infinity, 1.0e300, 1.0e-300 };

    EngineRig rig;
    rig.usePlayHead();
    rig.prepare();

    // First with no valid tempo yet, where 120 must hold, then after a valid 97.5, which must hold
    // instead.
    for (const auto previous : { 120.0f, 97.5f })
    {
        if (previous != 120.0f)
        {
            rig.playHead.report (previous, true);
            rig.processSilence (32);
        }

        for (const auto tempo : invalid)
        {
            rig.playHead.report (tempo, true);
            rig.processSilence (32);
            EXPECT_EQ (rig.processor.hostBpm.load(), previous) << tempo;
        }
    }
}

TEST (DelayChain, AutoGainHoldsTheEchoEnvelopeAtMinusFourteenDecibels)
{
    for (bool agc : { true, false })
    {
        EngineRig rig;
        const DelayChainTestAccess chain (rig.processor);
        rig.set ("agc", agc ? 1.0f : 0.0f);
        rig.prepare();
        // Sets the echo envelope by hand so the reduction is known. −14 dB is 10^(−14/20) ≈
        // 0.1995. An envelope of 0.4 needs a gain of 0.1995 / 0.4 ≈ 0.499, which is −6.04 dB.
        chain.agcEnvelope = 0.4f;
        rig.processSilence (256);

        const float reduction = rig.processor.gainReductionDb.load();
        if (agc)
        {
            EXPECT_NEAR (reduction, -6.04f, 0.01f);
            EXPECT_NEAR (std::pow (10.0f, reduction / 20.0f), 0.499f, 0.001f);
            // 0.1 is below the 0.1995 threshold, so the published reduction returns to exactly 0
            // dB.
            chain.agcEnvelope = 0.1f;
            rig.processSilence (256);
            EXPECT_EQ (rig.processor.gainReductionDb.load(), 0.0f) << "below the threshold nothing is reduced";
        }
        else
        {
            EXPECT_EQ (reduction, 0.0f);
            // With Auto Gain off the envelope is not updated, so the hand-set 0.4 survives silent
            // blocks unchanged.
            EXPECT_EQ (chain.agcEnvelope, 0.4f) << "the envelope rests while Auto Gain is off";
        }
    }
}

TEST (DelayChain, AutoGainTamesRunawayFeedback)
{
    EngineRig rig;
    // Feedback above one at a short 50 ms delay makes the echoes grow each pass unless Auto Gain
    // holds them down.
    rig.set ("fb", 1.1f);
    rig.set ("sync", 0.0f);
    rig.set ("time", 50.0f);
    rig.prepare();
    rig.process (noise (4410, 0.5f));
    // Five seconds of silence in blocks of 1024: enough passes for unchecked growth to reach full
    // scale.
    const auto out = rig.processSilence (5 * 44100, 1024);

    float loudest = 0.0f;
    for (size_t i = 0; i < out.l.size(); ++i)
        loudest = std::max ({ loudest, std::abs (out.l[i]), std::abs (out.r[i]) });
    EXPECT_LT (loudest, 1.0f);
    EXPECT_LT (rig.processor.gainReductionDb.load(), 0.0f);
    // The window runs from 700 to 200 samples before the end, so the echoes still sound after five
    // seconds.
    EXPECT_GT (repeatLevel (out.l, out.size() - 1000), 0.01f) << "the echoes sustain";
}

TEST (DelayChain, ClearRequestSilencesTheNextBlockOnce)
{
    EngineRig rig;
    const DelayChainTestAccess chain (rig.processor);
    rig.set ("fb", 0.9f);
    rig.prepare();
    rig.process (noise (20000, 0.5f));
    auto& p = rig.processor;
    // Fields that the clear must leave alone: the wobble phase keeps running and the duck envelope
    // keeps its value.
    const double phaseBefore = chain.lfoPhase[2];
    const float duckBefore = chain.duckEnvelope;
    ASSERT_GT (duckBefore, 0.0f);

    p.clearRequested = true;
    // The 4096 samples go as one block, so the whole block follows the request. The request is
    // consumed, and nothing of the 0.9-feedback echoes remains.
    const auto cleared = rig.processSilence (4096, 4096);
    EXPECT_FALSE (p.clearRequested.load());
    EXPECT_TRUE (allZero (cleared.l, 0, cleared.size()));
    EXPECT_TRUE (allZero (cleared.r, 0, cleared.size()));
    EXPECT_TRUE (isSilent (chain.delayLineL));
    EXPECT_EQ (chain.agcEnvelope, 0.0f);
    EXPECT_NE (chain.lfoPhase[2], phaseBefore) << "the wobble carries on";
    EXPECT_GT (chain.duckEnvelope, 0.0f) << "the duck envelope is not reset";

    // consumed once: new echoes build up again
    const auto out = rig.process (concat ({ impulse (100, 0, 0.5f, 0.5f), Stereo::silence (echoAt44k + 400) }));
    float loudest = 0.0f;
    // Searches from 2000 samples before the echo position to the end of the output, for any echo
    // of the new impulse.
    for (int i = echoAt44k - 2000; i < out.size(); ++i)
        loudest = std::max (loudest, std::abs (out.l[(size_t) i]));
    EXPECT_GT (loudest, 0.001f);
}

TEST (DelayChain, HostResetKeepsTheEchoes)
{
    EngineRig rig;
    rig.set ("wob", 0.0f);
    rig.prepare();
    rig.process (impulse (1000, 0, 0.5f, 0.5f));
    // reset() is the host's reset call, distinct from the clear request. The line keeps its
    // contents.
    rig.processor.reset();
    const auto out = rig.processSilence (echoAt44k);
    // The impulse was 1000 samples before this silence began, so its echo falls at 11025 − 1000 =
    // 10025 in the output.
    EXPECT_NE (out.l[(size_t) (echoAt44k - 1000)], 0.0f);
}

TEST (DelayChain, BypassPassesQuietInputExactlyWhileTheLinesKeepFilling)
{
    EngineRig rig;
    const DelayChainTestAccess chain (rig.processor);
    rig.set ("bypass", 1.0f);
    rig.set ("fb", 0.7f);
    rig.prepare();
    rig.processSilence (2048);

    const auto in = noise (30000, 0.5f);
    // 30000 samples in blocks of 300. Bypass must return the input bit for bit, while the lines
    // fill with echoes.
    const auto out = rig.process (in, 300);
    EXPECT_EQ (out.l, in.l);
    EXPECT_EQ (out.r, in.r);
    EXPECT_FALSE (isSilent (chain.delayLineR));
    EXPECT_NE (rig.processor.scopeL[0].load(), 0.0f) << "the scope keeps showing the echoes";

    rig.set ("bypass", 0.0f);
    const auto after = rig.processSilence (4096);
    // repeatLevel reads samples 2300 to 2800 after bypass ends. Echoes stored during bypass must
    // be heard there.
    EXPECT_GT (repeatLevel (after.l, 2000), 0.01f) << "the echoes built up while bypassed are heard";
}

TEST (DelayChain, DuckingSilencesEchoesUnderLoudInput)
{
    // A burst whose echo arrives while a steady loud input plays: fully ducked, the output is the
    // dry signal alone, as if there had been no burst; without ducking the echo adds to it.
    auto steady = Stereo::silence (echoAt44k + 3000);
    // A steady 0.6-amplitude sine on both sides, from 2000 samples before the echo position to the
    // end. It is loud throughout the window where the burst's echo lands.
    for (int i = echoAt44k - 2000; i < steady.size(); ++i)
        steady.l[(size_t) i] = steady.r[(size_t) i] = 0.6f * (float) std::sin (i * 0.05);

    auto withBurst = steady;
    const auto b = burst (steady.size(), 0.2f, 0.2f);
    // The burst overwrites the first 882 silent samples, so the two inputs differ only there.
    for (size_t i = 0; i < (size_t) burstLength; ++i)
        withBurst.l[i] = b.l[i], withBurst.r[i] = b.r[i];

    for (float duck : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (duck);
        EngineRig withEcho, withoutEcho;
        for (auto* rig : { &withEcho, &withoutEcho })
        {
            rig->set ("duck", duck);
            rig->set ("wob", 0.0f);
            rig->prepare();
        }
        const auto a = withEcho.process (withBurst);
        const auto c = withoutEcho.process (steady);

        bool same = true;
        // Compares the two outputs across the echo window. They are identical only if ducking
        // removes the echo entirely.
        for (int i = echoAt44k; i < echoAt44k + burstLength; ++i)
            same = same && a.l[(size_t) i] == c.l[(size_t) i] && a.r[(size_t) i] == c.r[(size_t) i];
        EXPECT_EQ (same, duck == 1.0f);
    }
}

TEST (DelayChain, WidthAndPanSpreadTheEchoes)
{
    // Reference: full width, centre. The input is on the left only, in normal mode, so the echo
    // is on the left only; width mixes the sides and pan scales them.
    const auto run = [] (float width, float pan)
    {
        EngineRig rig;
        rig.set ("wob", 0.0f);
        rig.set ("pingpong", 0.0f);
        rig.set ("width", width);
        rig.set ("pan", pan);
        rig.prepare();
        // The burst is left only, at 0.02. With ping-pong off, the echo at 11025 stays on the left
        // at full width and centre pan.
        return rig.process (burst (echoAt44k + 1000, 0.02f, 0.0f));
    };

    const auto reference = run (1.0f, 0.0f);
    const float echo = repeatLevel (reference.l, echoAt44k);
    ASSERT_GT (echo, 0.001f);
    EXPECT_TRUE (allZero (reference.r, 0, reference.size()));

    const struct
    {
        float width, pan, left, right;
    } cases[] = {
        { 0.0f, 0.0f, 0.5f, 0.5f }, // mono echoes: each side half of each
        { 0.5f, 0.0f, 0.75f, 0.25f },
        { 1.0f, -1.0f, 1.0f, 0.0f },
        { 1.0f, 1.0f, 0.0f, 0.0f }, // the left echo panned hard right is silenced
        { 0.0f, 0.5f, 0.25f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "width " << c.width << " pan " << c.pan);
        const auto out = run (c.width, c.pan);
        EXPECT_NEAR (repeatLevel (out.l, echoAt44k) / echo, c.left, 1.0e-5f);
        EXPECT_NEAR (repeatLevel (out.r, echoAt44k) / echo, c.right, 1.0e-5f);
    }
}

TEST (DelayChain, OutputIsLimitedToMinusOneDecibelAndClippedAtOne)
{
    EngineRig rig;
    rig.set ("bypass", 1.0f);
    rig.prepare();
    // Bypass with 2048 samples of silence first, so the gain fade-in has ended before the loud
    // input.
    rig.processSilence (2048);

    // Constant 2.0 on the left and −3.0 on the right, far above full scale.
    Stereo loud { std::vector<float> (8192, 2.0f), std::vector<float> (8192, -3.0f) };
    const auto out = rig.process (loud);

    EXPECT_EQ (out.l[0], 1.0f) << "the limiter needs time; the clip catches the first samples";
    EXPECT_EQ (out.r[0], -1.0f);
    for (size_t i = 0; i < out.l.size(); ++i)
        ASSERT_TRUE (std::abs (out.l[i]) <= 1.0f && std::abs (out.r[i]) <= 1.0f) << i;

    // −1 dB as amplitude: 10^(−1/20) ≈ 0.891.
    const float threshold = std::pow (10.0f, -0.05f);
    EXPECT_NEAR (-out.r.back(), threshold, 1.0e-4f);
    // One gain for both sides is set by the louder right side, 3.0, so the left ends at 0.891 × 2
    // / 3 ≈ 0.594.
    EXPECT_NEAR (out.l.back(), threshold * 2.0f / 3.0f, 1.0e-4f) << "both sides share one gain";
}

TEST (DelayChain, PeakMetersDecayByFourFifthsPerBlock)
{
    EngineRig rig;
    rig.set ("bypass", 1.0f);
    rig.prepare();
    rig.processSilence (2048);
    auto& p = rig.processor;

    auto loud = Stereo::silence (256);
    loud.l[100] = 0.6f;
    loud.r[10] = -2.0f;
    rig.process (loud, 256);
    EXPECT_EQ (p.outputPeakL.load(), 0.6f);
    // The −2.0 sample reads as 1.0, so the peak is taken after the clip, and as an absolute value.
    EXPECT_EQ (p.outputPeakR.load(), 1.0f) << "measured after the clip";

    float expectedL = 0.6f, expectedR = 1.0f;
    for (int block = 0; block < 5; ++block)
    {
        // Each 100-sample block of silence multiplies each peak by 0.8, e.g. 0.6 becomes 0.48
        // after one block.
        rig.processSilence (100, 100);
        expectedL *= 0.8f;
        expectedR *= 0.8f;
        EXPECT_EQ (p.outputPeakL.load(), expectedL);
        EXPECT_EQ (p.outputPeakR.load(), expectedR);
    }
}

TEST (DelayChain, ScopeRingsHoldTheEchoSignal)
{
    EngineRig rig;
    const DelayChainTestAccess chain (rig.processor);
    rig.prepare();
    rig.process (concat ({ noise (3000, 0.5f), Stereo::silence (echoAt44k) }), 700);
    auto& p = rig.processor;

    // Every processed sample advances the scope ring once: 3000 + 11025 = 14025 writes, so the
    // ring position is that number modulo scopeSize.
    const int written = 3000 + echoAt44k;
    EXPECT_EQ (p.scopeWritePos.load(), written % TamselAudioProcessor::scopeSize);

    // in ping-pong the right line is written with the left echo itself, at the same step
    int nonZero = 0;
    for (int k = 1; k <= TamselAudioProcessor::scopeSize; ++k)
    {
        // Steps k back from the ring's write position and from the delay line's write position
        // together, each wrapping at its own size.
        const auto ring = (size_t) ((p.scopeWritePos.load() - k + TamselAudioProcessor::scopeSize) % TamselAudioProcessor::scopeSize);
        const int line = (chain.writePos - k + chain.delayLength) % chain.delayLength;
        ASSERT_EQ (p.scopeL[ring].load(), chain.delayLineR[line]) << k;
        nonZero += p.scopeL[ring].load() != 0.0f ? 1 : 0;
    }
    // More than 1000 non-zero entries: the ring truly holds the echoes and not just zeros that
    // match a silent line.
    EXPECT_GT (nonZero, 1000);
}

TEST (DelayChain, NonFiniteInputCountsAsSilence)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        // 512 poisoned samples: the whole block on the left, and from index 100 on the right, so a
        // side can be partly bad.
        auto poisoned = Stereo::silence (512);
        std::fill (poisoned.l.begin(), poisoned.l.end(), bad);
        std::fill (poisoned.r.begin() + 100, poisoned.r.end(), bad);

        const auto before = burst (3000, 0.3f, 0.2f);
        const auto after = concat ({ burst (3000, 0.1f, 0.4f), Stereo::silence (2 * echoAt44k) });

        EngineRig hit, clean;
        hit.prepare();
        clean.prepare();
        const auto a = hit.process (concat ({ before, poisoned, after }));
        // A clean rig with exact silence where the bad samples were. Both rigs must match sample
        // for sample, inside the poisoned block and after it.
        const auto b = clean.process (concat ({ before, Stereo::silence (512), after }));

        EXPECT_TRUE (allFinite (a.l));
        EXPECT_TRUE (allFinite (a.r));
        EXPECT_EQ (a.l, b.l);
        EXPECT_EQ (a.r, b.r);
        // The after burst starts at 3000 + 512 = 3512, so its echo is measured one delay later.
        EXPECT_GT (repeatLevel (a.l, 3512 + echoAt44k), 0.001f) << "the echoes recover";
    }
}

// The chunked loop and the per-sample loop are two codings of one chain. Fed the same input with
// the same settings, block by block, they leave the glide and the wobble phases exactly alike and
// give the same sound to within less than one step of 16-bit audio: the chunked loop's vector tanh
// and exp and its rotated wobble sines differ from the library's functions by a few units in the
// last place, which resonance, Heat and feedback at the shortest delay raise to about 1e-5.
TEST (DelayChain, ChunkedAndPerSampleLoopsGiveTheSameSound)
{
    constexpr double rate = 44100.0; // every run of the normal path is a chunk at this rate
    // 66150 samples is 1.5 s at 44.1 kHz.
    constexpr int length = 66150;
    // One step of 16-bit audio, 1/32768 ≈ 3.05e-5.
    constexpr float tolerance = 1.0f / 32768.0f;

    // Noise bursts, tones, impulses, a passage loud enough for the limiter and the clip, and a
    // sample that is no number.
    Stereo input = Stereo::silence (length);
    {
        const auto n = noise (length, 0.7f, 3);
        for (int i = 0; i < length; ++i)
        {
            const auto si = (size_t) i;
            const float tone = (float) std::sin (i * 0.0627);
            // Left: noise up to 3000 and from 30000 to 31000, plus a 0.4 tone from 9000 to 15000.
            // Right: noise from 1500 to 4000, and a 1.6 tone from 40000 to 41000 that drives the
            // limiter and the clip.
            input.l[si] = (i < 3000 || (i > 30000 && i < 31000) ? n.l[si] : 0.0f) + (i > 9000 && i < 15000 ? 0.4f * tone : 0.0f);
            input.r[si] = (i > 1500 && i < 4000 ? n.r[si] : 0.0f) + (i > 40000 && i < 41000 ? 1.6f * tone : 0.0f);
        }
        input.l[20000] = 0.9f;
        // A NaN in the middle of the right channel. Both loops must treat it alike.
        input.r[20050] = std::numeric_limits<float>::quiet_NaN();
    }

    // The common settings. Each case below changes only a few fields, so a difference between the
    // loops points to the features those fields enable.
    DelayChain::Settings base;
    base.pingpong = true;
    base.agc = true;
    base.sync = false;
    base.div = 3;
    base.sat = true;
    base.satType = 0;
    base.drive = 0.0f;
    base.fb = 0.6f;
    base.mix = 0.4f;
    base.width = 1.0f;
    base.wob = 0.2f;
    base.hp = 120.0f;
    base.lp = 6000.0f;
    base.time = 250.0f;

    const struct
    {
        const char* name;
        std::function<void (DelayChain::Settings&)> change;
    } cases[] = {
        { "defaults", [] (auto&) {} },
        { "tube, high heat, go crazy, host stops", [] (auto& s)
          {
              s.satType = 1;
              s.drive = 0.9f;
              s.crazy = 0.7f;
              s.time = 120.0f;
              // hostPlaying starts true here; the change halfway sets it false, which makes the
              // feedback latch engage mid-run.
              s.hostPlaying = true;
          } },
        { "fuzz, normal, full wobble, resonance, ducking", [] (auto& s)
          {
              s.satType = 2;
              s.drive = 0.4f;
              s.pingpong = false;
              s.wob = 1.0f;
              s.res = 12.0f;
              s.hp = 300.0f;
              s.lp = 3000.0f;
              s.fb = 0.7f;
              s.width = 0.6f;
              s.pan = -0.3f;
              s.duck = 1.0f;
              s.time = 20.0f;
          } },
        { "saturation off, feedback above one, Auto Gain", [] (auto& s)
          {
              s.sat = false;
              s.fb = 1.1f;
              s.mix = 0.7f;
              s.time = 40.0f;
          } },
        { "synced, Kill Dry, Auto Gain off", [] (auto& s)
          {
              s.sync = true;
              s.hostBpm = 133.0f;
              s.dryKill = true;
              s.agc = false;
              s.fb = 0.9f;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto settings = base;
        c.change (settings);

        struct Run
        {
            DelayChain chain;
            DelayChain::ScopeRing left {}, right {};
            // Each run owns its scope rings and write position, so the two loops' scope output can
            // be compared entry by entry.
            std::atomic<int> writePos { 0 };
            DelayChain::Scope scope { left, right, writePos };
            Stereo audio;
        };
        Run chunked, perSample;
        for (auto* run : { &chunked, &perSample })
        {
            run->chain.prepare ({ rate, 512, 2 });
            run->audio = input;
        }
        // The per-sample loop is reached through the test access. The chunked loop is the chain's
        // public process.
        DelayChainTestAccess perSampleAccess (perSample.chain);

        const juce::ScopedNoDenormals noDenormals; // as the processor runs the chain
        // Irregular block sizes, including a single sample and odd lengths, so chunk boundaries
        // fall at many offsets inside a block.
        const int pattern[] = { 512, 37, 128, 1, 700, 256, 2048, 63 };
        int start = 0;
        for (size_t block = 0; start < length; ++block)
        {
            // Halfway the knobs move and the host stops, so ramps, the glide and the latch start
            // in the middle too.
            if (start >= length / 2)
            {
                settings.mix = 0.55f;
                settings.pan = 0.2f;
                settings.wob = 0.5f;
                settings.time += 30.0f;
                settings.hostPlaying = false;
            }
            // Cycles through the pattern by block index and trims the last block to the samples
            // left.
            const int n = juce::jmin (pattern[block % std::size (pattern)], length - start);
            const auto a = chunked.chain.process (chunked.audio.l.data() + start, chunked.audio.r.data() + start, n, settings, chunked.scope);
            const auto b = perSampleAccess.processSamplesOnly (perSample.audio.l.data() + start, perSample.audio.r.data() + start, n, settings, perSample.scope);
            ASSERT_NEAR (a.peakL, b.peakL, tolerance) << start;
            ASSERT_NEAR (a.peakR, b.peakR, tolerance) << start;
            // The gain reduction is compared in dB with its own tolerance of 1e-3 dB, not in audio
            // steps.
            ASSERT_NEAR (a.gainReductionDb, b.gainReductionDb, 1.0e-3f) << start;
            start += n;
        }

        float worst = 0.0f;
        for (size_t i = 0; i < (size_t) length; ++i)
            worst = std::max ({ worst, std::abs (chunked.audio.l[i] - perSample.audio.l[i]), std::abs (chunked.audio.r[i] - perSample.audio.r[i]) });
        EXPECT_LE (worst, tolerance);

        float loudest = 0.0f;
        for (size_t i = (size_t) length / 2; i < (size_t) length; ++i)
            loudest = std::max (loudest, std::abs (perSample.audio.l[i]) + std::abs (perSample.audio.r[i]));
        EXPECT_GT (loudest, 0.01f) << "the echoes are heard";

        // The scope write positions must match exactly: both loops write one entry per sample.
        EXPECT_EQ (chunked.writePos.load(), perSample.writePos.load());
        for (size_t i = 0; i < (size_t) DelayChain::scopeSize; ++i)
        {
            ASSERT_NEAR (chunked.left[i].load(), perSample.left[i].load(), tolerance) << i;
            ASSERT_NEAR (chunked.right[i].load(), perSample.right[i].load(), tolerance) << i;
        }

        const DelayChainTestAccess chunkedAccess (chunked.chain);
        EXPECT_EQ (chunkedAccess.smoothedDelayL, perSampleAccess.smoothedDelayL);
        EXPECT_EQ (chunkedAccess.smoothedDelayR, perSampleAccess.smoothedDelayR);
        // The glide and wobble phases are compared exactly. Any drift between the loops would grow
        // into audible differences over longer runs.
        EXPECT_EQ (chunkedAccess.lfoPhase, perSampleAccess.lfoPhase);
        EXPECT_EQ (chunkedAccess.writePos, perSampleAccess.writePos);
        EXPECT_EQ (chunkedAccess.stoppedAfterPlay, perSampleAccess.stoppedAfterPlay);
    }
}
