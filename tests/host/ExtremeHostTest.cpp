/*
 * Loads the effect through PluginHost and drives it with loud noise under unusual host behaviour,
 * checking that every output sample is finite and at most 1 in magnitude. HostRun feeds blocks
 * through processBlock with a running sample position, so its clicks keep their spacing across
 * calls and across repeated prepares. processIgnoringLifeCycle instead reaches the VST3
 * IAudioProcessor through the instance's extensions and calls process() directly. Each test loads
 * a fresh instance, sets parameters, prepares, runs and releases; in the life-cycle test each case
 * decides the order of prepare, release and processing itself.
 */
#include "PluginHost.h"

// Makes the header bring in only the VST3 SDK interface declarations, which
// processIgnoringLifeCycle needs for IComponent, IAudioProcessor and ProcessData.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// Hosts do odd things: rates far from 44.1 kHz, single-sample and huge blocks, blocks larger than
// they announced, preparing twice, processing after releasing or before preparing, a mono input,
// every parameter pinned at either end of its range. Whatever they do, the output stays finite
// and within ±1.

using juce::AudioChannelSet;

namespace
{
// Loud noise with full-scale clicks: enough to drive the echo loop hard at every setting.
class HostRun
{
public:
    // Holds only a reference, so the plug-in instance must outlive the HostRun.
    explicit HostRun (juce::AudioPluginInstance& p)
        : plugin (p)
    {
    }

    // Processes numSamples in blocks of blockSize and returns the largest output magnitude;
    // a non-finite sample fails the calling test at once.
    float process (int numSamples, int blockSize)
    {
        // Allocated at full block size once; setSize with avoidReallocating true then shrinks it
        // for a short last block without a new allocation.
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        float largest = 0.0f;
        for (int done = 0; done < numSamples; done += blockSize)
        {
            // For example, 48000 samples in blocks of 4096 give 11 full blocks (45056 samples) and
            // a last block of 2944.
            const auto n = juce::jmin (blockSize, numSamples - done);
            buffer.setSize (2, n, false, false, true);
            // Noise lies in ±0.8 on each channel, and a 1.0 click lands on both channels whenever
            // the running position is a multiple of 9973; since position starts at 1, the first
            // click is the 9973rd sample fed.
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (channel, i, (position + i) % 9973 == 0 ? 1.0f : random.nextFloat() * 1.6f - 0.8f);
            // Kept across calls, so a second process() on the same HostRun continues the click
            // spacing instead of restarting it.
            position += n;
            plugin.processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < n; ++i)
                {
                    const auto sample = buffer.getSample (channel, i);
                    if (! std::isfinite (sample))
                    {
                        ADD_FAILURE() << "non-finite output at sample " << done + i;
                        // Infinity fails the caller's EXPECT_LE against 1 as well, and the
                        // remaining blocks are skipped.
                        return std::numeric_limits<float>::infinity();
                    }
                    largest = juce::jmax (largest, std::abs (sample));
                }
        }
        return largest;
    }

private:
    juce::AudioPluginInstance& plugin;
    juce::Random random { 3 };
    int position = 1;
};

// Calls the plug-in's process() itself, as a host that ignores the VST3 life cycle does: the
// framework's own host refuses to process while the plug-in is inactive. Loud noise in, the
// largest output magnitude back.
float processIgnoringLifeCycle (juce::AudioPluginInstance& plugin, int numSamples, int blockSize)
{
    using namespace Steinberg;
    // visitVST3Client is only called for a VST3 instance; for any other format component stays
    // null and the function fails below.
    struct : juce::ExtensionsVisitor
    {
        Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    plugin.getExtensions (visitor);

    Vst::IAudioProcessor* processor = nullptr;
    // On success queryInterface adds a reference to processor, which the release at the end gives
    // back.
    if (visitor.component == nullptr || visitor.component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor) != kResultOk)
    {
        ADD_FAILURE() << "no IAudioProcessor";
        return 0.0f;
    }

    juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize);
    juce::Random random (5);
    float largest = 0.0f;
    for (int done = 0; done < numSamples; done += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (channel, i, random.nextFloat() * 1.6f - 0.8f);
        // Cleared each block so any sample the plug-in leaves unwritten reads as zero rather than
        // as the previous block's output.
        output.clear();

        // One bus each way with two channels, pointing straight into the JUCE buffers.
        Vst::AudioBusBuffers in {}, out {};
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = const_cast<float**> (input.getArrayOfWritePointers());
        out.channelBuffers32 = const_cast<float**> (output.getArrayOfWritePointers());
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        // Every block is full size, so a total that is no multiple of blockSize runs over: 24000
        // in blocks of 256 is 94 blocks, 24064 samples.
        data.numSamples = blockSize;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        // The result is not checked; the "released, then processed" case checks that output
        // appeared at all.
        processor->process (data);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = output.getSample (channel, i);
                if (! std::isfinite (sample))
                {
                    ADD_FAILURE() << "non-finite output at sample " << done + i;
                    largest = std::numeric_limits<float>::infinity();
                }
                largest = juce::jmax (largest, std::abs (sample));
            }
    }
    processor->release();
    return largest;
}

// ASSERT_TRUE here only returns from this helper, so the calling case still runs after a refused
// layout.
void setLayout (juce::AudioPluginInstance& plugin, const AudioChannelSet& input)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (AudioChannelSet::stereo());
    ASSERT_TRUE (plugin.setBusesLayout (layout));
}
} // namespace

TEST (ExtremeHost, EveryRateAndBlockSizeGivesBoundedOutput)
{
    const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const int blockSizes[] = { 1, 32, 512, 8192 };

    for (auto rate : rates)
    {
        auto plugin = PluginHost::load (rate, 512);
        ASSERT_NE (plugin, nullptr);
        // A normalized value of 1.0 is the top of the parameter's range.
        plugin->getParameters()[1]->setValueNotifyingHost (1.0f); // feedback at its top
        HostRun run (*plugin);

        for (auto blockSize : blockSizes)
        {
            // Prepared again for each block size without a release in between, on the same
            // HostRun.
            plugin->prepareToPlay (rate, blockSize);
            // a quarter of a second, but no more than 4096 calls of one sample
            const auto numSamples = blockSize == 1 ? 4096 : juce::jmax (blockSize * 2, (int) (rate / 4));
            EXPECT_LE (run.process (numSamples, blockSize), 1.0f) << rate << " Hz, blocks of " << blockSize;
        }
        plugin->releaseResources();
    }
}

TEST (ExtremeHost, LifecycleAbuseGivesBoundedOutput)
{
    const struct
    {
        const char* name;
        std::function<float (juce::AudioPluginInstance&, HostRun&)> abuse;
    } cases[] = {
        { "blocks larger than prepared", [] (auto& p, auto& run)
          {
              p.prepareToPlay (48000.0, 512);
              // Blocks of 8192 after announcing 512 are sixteen times the prepared size.
              return juce::jmax (run.process (8192 * 4, 8192), run.process (48000, 4096), run.process (4000, 2000));
          } },
        { "prepared twice without processing", [] (auto& p, auto& run)
          {
              p.prepareToPlay (44100.0, 256);
              p.prepareToPlay (96000.0, 128);
              return run.process (48000, 128);
          } },
        { "prepared twice alike", [] (auto& p, auto& run)
          {
              p.prepareToPlay (48000.0, 256);
              p.prepareToPlay (48000.0, 256);
              return run.process (48000, 256);
          } },
        { "released, then processed", [] (auto& p, auto& run)
          {
              p.prepareToPlay (48000.0, 256);
              const auto before = run.process (24000, 256);
              p.releaseResources();
              // Goes through process() directly, because the framework's host would not process
              // while the plug-in is inactive.
              const auto after = juce::jmax (processIgnoringLifeCycle (p, 24000, 256), processIgnoringLifeCycle (p, 8192, 4096));
              EXPECT_GT (after, 0.0f) << "the plug-in was not reached";
              return juce::jmax (before, after);
          } },
        { "released, prepared again and processed", [] (auto& p, auto& run)
          {
              p.prepareToPlay (48000.0, 256);
              const auto before = run.process (24000, 256);
              p.releaseResources();
              p.prepareToPlay (22050.0, 1024);
              return juce::jmax (before, run.process (44100, 1024));
          } },
        { "processed before any prepare", [] (auto& p, auto&)
          {
              return juce::jmax (processIgnoringLifeCycle (p, 4096, 512), processIgnoringLifeCycle (p, 4096, 4096));
          } },
        { "mono input", [] (auto& p, auto& run)
          {
              // The HostRun buffer keeps two channels, matching the stereo output bus.
              setLayout (p, AudioChannelSet::mono());
              p.prepareToPlay (48000.0, 512);
              return run.process (96000, 512);
          } },
        { "mono input, blocks larger than prepared", [] (auto& p, auto& run)
          {
              setLayout (p, AudioChannelSet::mono());
              p.prepareToPlay (48000.0, 64);
              return run.process (8192 * 3, 8192);
          } },
    };

    for (const auto& c : cases)
    {
        auto plugin = PluginHost::load (48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        plugin->getParameters()[1]->setValueNotifyingHost (1.0f);
        HostRun run (*plugin);
        EXPECT_LE (c.abuse (*plugin, run), 1.0f) << c.name;
        plugin->releaseResources();
    }
}

// Every parameter at the bottom and at the top of its range, alone and all together, with a
// second of loud input.
TEST (ExtremeHost, EveryParameterAtBothEndsGivesBoundedOutput)
{
    auto plugin = PluginHost::load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    const auto& parameters = plugin->getParameters();
    // Only the first 20 parameters are exercised, so at least that many must exist.
    ASSERT_GE (parameters.size(), 20);
    std::vector<float> defaults;
    for (int i = 0; i < 20; ++i)
        defaults.push_back (parameters[i]->getDefaultValue());

    struct Case
    {
        juce::String name;
        std::vector<float> values;
    };
    std::vector<Case> cases;
    // Builds 2 × (1 + 20) = 42 cases: all at one end, then each parameter alone at that end with
    // the others at their defaults.
    for (float end : { 0.0f, 1.0f })
    {
        cases.push_back ({ "all at " + juce::String (end), std::vector<float> (20, end) });
        for (int i = 0; i < 20; ++i)
        {
            auto values = defaults;
            values[(size_t) i] = end;
            // getName is limited to 100 characters.
            cases.push_back ({ parameters[i]->getName (100) + " at " + juce::String (end), values });
        }
    }

    for (const auto& c : cases)
    {
        for (int i = 0; i < 20; ++i)
            parameters[i]->setValueNotifyingHost (c.values[(size_t) i]);
        plugin->prepareToPlay (48000.0, 512); // fresh lines for each case
        // A new HostRun each case restarts the position at 1 and the noise seed at 3, so every
        // case gets the same input.
        HostRun run (*plugin);
        EXPECT_LE (run.process (48000, 512), 1.0f) << c.name;
        plugin->releaseResources();
    }
}
