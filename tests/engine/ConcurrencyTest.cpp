#include "common/MessagePump.h"
#include "editor/StateFeed.h"
#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

// A host calls us from several threads at once: the audio thread runs processBlock while a host
// thread saves and restores the state, an automation thread moves parameters, and the editor's
// timer on the message thread reads the published values and the scope rings, asks for a clear
// and stores the interface settings. This runs all of them together for a few seconds; the
// thread-sanitizer build (check-tsan.sh) turns any data race among them into a failure.

namespace
{
constexpr int blockSize = 256;
constexpr double runSeconds = 3.0;

juce::MemoryBlock saveState (TamselAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The editor's timer: its feed of "meters" and "state" reads every published value and both
// scope rings; the page's "panic" and "ui" events arrive on the same thread now and then.
class EditorTimer : public juce::Timer
{
public:
    explicit EditorTimer (TamselAudioProcessor& p)
        : processor (p)
    {
        startTimer (2);
    }
    ~EditorTimer() override { stopTimer(); }

    int ticks = 0, statesSent = 0, ringsRead = 0;
    bool sawNonFinite = false;

    void timerCallback() override
    {
        ++ticks;
        StateFeed::feedPage (processor, lastSentValues, [this] (const juce::Identifier& event, const juce::var& payload)
                             { receive (event, payload); });

        if (ticks % 7 == 0)
            processor.clearRequested = true;
        if (ticks % 5 == 0)
        {
            processor.uiTint = (float) (ticks % 100) / 100.0f;
            processor.uiNeg = (ticks % 2) == 0;
            processor.uiScale = 0.6f + (float) (ticks % 12) / 10.0f;
        }
    }

private:
    TamselAudioProcessor& processor;
    std::vector<float> lastSentValues;

    void receive (const juce::Identifier& event, const juce::var& payload)
    {
        if (event.toString() == "state")
        {
            ++statesSent;
            return;
        }
        checkMeters (payload);
    }

    void checkMeters (const juce::var& meters)
    {
        for (auto* key : { "l", "r", "gr", "time", "bpm" })
            sawNonFinite |= ! std::isfinite ((double) meters[key]);
        for (auto* key : { "wl", "wr" })
            if (auto* ring = meters[key].getArray())
            {
                ++ringsRead;
                for (const auto& value : *ring)
                    sawNonFinite |= ! std::isfinite ((double) value);
            }
    }
};
} // namespace

TEST (Concurrency, AudioStateAutomationAndEditorThreadsRunTogether)
{
    EngineRig rig;
    auto& processor = rig.processor;
    rig.usePlayHead();
    rig.playHead.report (128.0, true, 0.5);
    rig.prepare (48000.0, blockSize);

    // Two states to alternate between, one of them with the loudest settings.
    const auto quiet = saveState (processor);
    rig.set ("fb", 1.1f);
    rig.set ("drive", 1.0f);
    rig.set ("satType", 2.0f);
    rig.set ("wob", 1.0f);
    const auto loud = saveState (processor);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, saves { 0 }, automations { 0 };
    std::atomic<bool> badOutput { false };

    const auto audioThread = [&]
    {
        juce::Random random (1);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        while (running)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);
            processor.processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! (std::abs (buffer.getSample (channel, i)) <= 1.0f))
                        badOutput = true;
            ++blocks;
        }
    };

    const auto hostThread = [&]
    {
        while (running)
        {
            const auto saved = saveState (processor);
            ++saves;
            const auto& next = (saves % 2) == 0 ? quiet : loud;
            processor.setStateInformation (next.getData(), (int) next.getSize());
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
        }
    };

    const auto automationThread = [&]
    {
        juce::Random random (2);
        const auto& parameters = processor.getParameters();
        while (running)
        {
            parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
            if ((++automations % 64) == 0)
                std::this_thread::yield();
        }
    };

    std::thread audio (audioThread), host (hostThread), automation (automationThread);

    // The message thread runs its loop, as in a host: the editor's timer and the parameter
    // tree's own timer fire on it.
    {
        EditorTimer editor (processor);
        // The few seconds at least, and on a slow machine on until every party has had its share
        // (the counts checked below); only a hang meets the guard.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        waitUntil ([&]
                   { return juce::Time::getMillisecondCounterHiRes() - start >= runSeconds * 1000.0
                            && editor.ticks > 10 && editor.ringsRead > 20 && editor.statesSent > 1
                            && blocks.load() > 10 && saves.load() > 10 && automations.load() > 1000; });
        running = false;
        audio.join();
        host.join();
        automation.join();
        EXPECT_FALSE (editor.sawNonFinite);
        EXPECT_GT (editor.ticks, 10);
        EXPECT_GT (editor.ringsRead, 20);
        EXPECT_GT (editor.statesSent, 1);
    }

    EXPECT_FALSE (badOutput);
    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (saves.load(), 10);
    EXPECT_GT (automations.load(), 1000);

    // After the storm, a restore still restores: every value that processBlock reads comes back as
    // in a fresh instance (to within the rounding of the skewed ranges), and so do the interface
    // settings.
    processor.setStateInformation (loud.getData(), (int) loud.getSize());
    TamselAudioProcessor fresh;
    fresh.setStateInformation (loud.getData(), (int) loud.getSize());
    for (auto* parameter : fresh.getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID;
        const auto expected = fresh.apvts.getRawParameterValue (id)->load();
        EXPECT_NEAR (processor.apvts.getRawParameterValue (id)->load(), expected, 1.0e-5f * juce::jmax (1.0f, std::abs (expected))) << id;
    }
    EXPECT_EQ (processor.uiTint.load(), fresh.uiTint.load());
    EXPECT_EQ (processor.uiScale.load(), fresh.uiScale.load());
    EXPECT_EQ (processor.uiNeg.load(), fresh.uiNeg.load());
}
