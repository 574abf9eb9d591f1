#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

// A fixed stereo input rendered through a handful of settings and compared with reference output
// rendered once by the plain per-sample implementation. It guards every later change to the speed
// of the chain: the sound must stay within 1e-5 of the reference.
//
// To make new references after a deliberate change of the sound:
//   TAMSEL_WRITE_GOLDEN=1 build/tests/tamsel_engine_tests --gtest_filter='GoldenRender.*'

namespace
{
constexpr int renderLength = 22050;
constexpr float tolerance = 1.0e-5f;

using Settings = std::vector<std::pair<const char*, float>>;

// Noise bursts, tones, impulses and a passage loud enough for the limiter and the clip, different
// on each side. Integer noise and double-precision sines keep it the same on every run.
Stereo goldenInput()
{
    auto s = Stereo::silence (renderLength);
    juce::uint32 seed = 12345;
    const auto noise = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (float) (seed >> 8) / 8388608.0f - 1.0f;
    };
    const auto tone = [] (int i, double hz)
    { return (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 44100.0); };

    for (int i = 0; i < renderLength; ++i)
    {
        float l = 0.0f, r = 0.0f;
        if (i < 2000)
            l += 0.8f * noise() * (1.0f - (float) i / 2000.0f);
        if (i >= 1000 && i < 7000)
            r += 0.4f * tone (i, 660.0);
        if (i >= 4000 && i < 9000)
            l += 0.5f * tone (i, 440.0);
        if (i >= 10000 && i < 11000)
            r += 0.6f * noise();
        if (i == 12000)
            l += 0.9f;
        if (i == 14000)
            r -= 0.7f;
        if (i >= 15000 && i < 16000)
        {
            l += 1.5f * tone (i, 220.0);
            r += 1.2f * tone (i, 330.0);
        }
        s.l[(size_t) i] = l;
        s.r[(size_t) i] = r;
    }
    return s;
}

// Block sizes a host might use, including a single sample and blocks above the prepared size.
// Halfway through, a few knobs move, so ramps start in the middle of the render too.
Stereo render (const Settings& settings, double sampleRate)
{
    EngineRig rig;
    for (const auto& [id, value] : settings)
        rig.set (id, value);
    rig.prepare (sampleRate, 512);

    const int pattern[] = { 512, 37, 128, 1, 700, 256, 2048, 63 };
    auto audio = goldenInput();
    int start = 0;
    bool moved = false;
    for (size_t b = 0; start < renderLength; ++b)
    {
        if (! moved && start >= renderLength / 2)
        {
            moved = true;
            rig.set ("mix", 0.55f);
            rig.set ("pan", 0.2f);
            rig.set ("wob", 0.5f);
        }
        const int n = juce::jmin (pattern[b % std::size (pattern)], renderLength - start);
        float* channels[] = { audio.l.data() + start, audio.r.data() + start };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        juce::MidiBuffer midi;
        rig.processor.processBlock (buffer, midi);
        start += n;
    }
    return audio;
}

juce::File goldenFile (const juce::String& name)
{
    return juce::File (TAMSEL_TEST_DATA_DIR).getChildFile ("golden-" + name + ".f32");
}

// Interleaved little-endian float32 frames.
void writeGolden (const juce::File& file, const Stereo& audio)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < audio.size(); ++i)
    {
        out.writeFloat (audio.l[(size_t) i]);
        out.writeFloat (audio.r[(size_t) i]);
    }
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

Stereo readGolden (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};
    juce::MemoryInputStream in (data, false);
    Stereo audio;
    while (in.getNumBytesRemaining() >= 8)
    {
        audio.l.push_back (in.readFloat());
        audio.r.push_back (in.readFloat());
    }
    return audio;
}

void checkAgainstGolden (const juce::String& name, const Settings& settings, double sampleRate = 44100.0)
{
    const auto rendered = render (settings, sampleRate);
    const auto file = goldenFile (name);

    if (std::getenv ("TAMSEL_WRITE_GOLDEN") != nullptr)
    {
        writeGolden (file, rendered);
        std::cout << "wrote " << file.getFullPathName() << "\n";
        return;
    }

    const auto golden = readGolden (file);
    ASSERT_EQ (golden.size(), renderLength) << file.getFullPathName();

    float worst = 0.0f;
    int worstAt = 0;
    for (size_t i = 0; i < (size_t) renderLength; ++i)
    {
        const float diff = std::max (std::abs (rendered.l[i] - golden.l[i]), std::abs (rendered.r[i] - golden.r[i]));
        if (! (diff <= worst))
        {
            worst = diff;
            worstAt = (int) i;
        }
    }
    EXPECT_LE (worst, tolerance) << name << ": largest difference at frame " << worstAt;

    // the reference is not silent: it would guard nothing
    float loudest = 0.0f;
    for (size_t i = (size_t) renderLength / 2; i < (size_t) renderLength; ++i)
        loudest = std::max (loudest, std::abs (golden.l[i]) + std::abs (golden.r[i]));
    EXPECT_GT (loudest, 0.01f) << name;
}
} // namespace

TEST (GoldenRender, Defaults)
{
    checkAgainstGolden ("defaults", {});
}

TEST (GoldenRender, TubeWithHighHeatAndGoCrazy)
{
    checkAgainstGolden ("tube-heat-crazy", { { "satType", 1.0f }, { "drive", 0.9f }, { "crazy", 0.7f }, { "fb", 0.6f }, { "sync", 0.0f }, { "time", 120.0f } });
}

TEST (GoldenRender, FuzzNormalModeWithWobbleAndResonance)
{
    checkAgainstGolden ("fuzz-normal-wobble-res", { { "satType", 2.0f }, { "drive", 0.4f }, { "pingpong", 0.0f }, { "wob", 1.0f }, { "res", 12.0f }, { "hp", 300.0f }, { "lp", 3000.0f }, { "fb", 0.7f }, { "width", 0.6f }, { "pan", -0.3f }, { "sync", 0.0f }, { "time", 90.0f } });
}

TEST (GoldenRender, FeedbackAboveOneWithAutoGain)
{
    checkAgainstGolden ("feedback-autogain", { { "fb", 1.1f }, { "sat", 0.0f }, { "mix", 0.7f }, { "sync", 0.0f }, { "time", 40.0f } });
}

TEST (GoldenRender, Ducking)
{
    checkAgainstGolden ("ducking", { { "duck", 1.0f }, { "mix", 0.6f }, { "fb", 0.5f }, { "sync", 0.0f }, { "time", 150.0f } });
}

// At a rate this low the shortest delays are a few samples long, where the chain runs sample by
// sample instead of in chunks.
TEST (GoldenRender, LowRateShortDelay)
{
    checkAgainstGolden ("low-rate", { { "satType", 1.0f }, { "drive", 0.5f }, { "wob", 1.0f }, { "fb", 0.8f }, { "sync", 0.0f }, { "time", 20.0f } }, 400.0);
}
