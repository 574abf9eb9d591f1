/*
 * Turns the processor's published values into the two events the page gets without asking.
 * readMeterValues and readStateValues read each atomic or parameter once into plain structs, and
 * makeMetersPayload and makeStatePayload build JSON objects from those structs under keys created
 * once. feedPage runs this for one tick: it always emits "meters", but emits "state" only when the
 * ParameterBridge snapshot differs from lastSentValues. The caller owns lastSentValues, so
 * clearing it forces a full "state" on the next call.
 */
#include "editor/StateFeed.h"

#include "common/Product.h"

#include "editor/ParameterBridge.h"
#include "editor/TamselAudioProcessorEditor.h"
#include "engine/ParameterLayout.h"

#include <cmath>

namespace StateFeed
{
namespace
{
    constexpr int scopePoints = 256;
    // The number of ring samples between picture points; for example, a ring of 1024 gives a
    // stride of 4 and so 256 points.
    constexpr int scopeStride = TamselAudioProcessor::scopeSize / scopePoints;

    // The feed runs thirty times a second: its keys are pooled once, not on every tick.
    struct Keys
    {
        const juce::Identifier l { "l" }, r { "r" }, gr { "gr" }, playing { "playing" }, time { "time" }, bpm { "bpm" },
            wl { "wl" }, wr { "wr" };
        const juce::Identifier mode { "mode" }, sat { "sat" }, satType { "satType" }, agc { "agc" }, dryKill { "dryKill" },
            bypass { "bypass" }, sync { "sync" }, div { "div" }, version { "version" }, tint { "tint" }, neg { "neg" };
        const juce::Identifier meters { "meters" }, state { "state" };
        // Filled from stateNumberIds in the same order, so numbers[i] is the key for
        // StateValues::numbers[i].
        std::array<juce::Identifier, stateNumberCount> numbers;

        Keys()
        {
            for (size_t i = 0; i < stateNumberCount; ++i)
                numbers[i] = stateNumberIds[i];
        }
    };

    const Keys& keys()
    {
        // Built on the first call, with thread-safe initialisation of the local static, and shared
        // after that.
        static const Keys k;
        return k;
    }

    juce::var widened (float value)
    {
        return static_cast<double> (value);
    }

    bool isOn (float raw)
    {
        // Switch parameters hold 0 or 1, and 0.5 splits them.
        return raw > 0.5f;
    }

    // The entry of a choice list at the raw value cut toward zero; the empty text outside the list.
    juce::String choiceText (const juce::StringArray& choices, float raw)
    {
        // For example, 2.7 becomes 2, and -0.5 becomes -0, which passes the test as index 0; NaN
        // fails both comparisons and gives the empty text.
        const auto index = std::trunc (raw);
        if (! (index >= 0.0f && index < static_cast<float> (choices.size())))
            return {};

        return choices[static_cast<int> (index)];
    }

    juce::var scopePicture (const ScopeRing& ring, int writePos)
    {
        juce::Array<juce::var> values;
        values.ensureStorageAllocated (scopePoints);

        // writePos is the next position to be written, so it holds the oldest sample.
        for (int k = 0; k < TamselAudioProcessor::scopeSize; k += scopeStride)
        {
            // Wraps around the ring: with a ring of 1024, writePos 1000 and k 100 give index 76.
            const auto i = static_cast<size_t> (writePos + k) % static_cast<size_t> (TamselAudioProcessor::scopeSize);
            // Each sample is loaded on its own, so the picture may mix samples from before and
            // after a concurrent write.
            values.add (widened (ring[i].load (std::memory_order_relaxed)));
        }

        return values;
    }

    float raw (const TamselAudioProcessor& processor, const char* id)
    {
        // Returns the parameter's value in its own units, not its normalised value.
        return processor.apvts.getRawParameterValue (id)->load();
    }
} // namespace

MeterValues readMeterValues (const TamselAudioProcessor& processor)
{
    MeterValues values;
    // Each field is a separate load, so the struct need not describe a single moment of the audio
    // thread.
    values.outputPeakL = processor.outputPeakL.load();
    values.outputPeakR = processor.outputPeakR.load();
    values.gainReductionDb = processor.gainReductionDb.load();
    values.hostPlaying = processor.hostPlaying.load();
    values.hostTimeSeconds = processor.hostTimeSeconds.load();
    values.hostBpm = processor.hostBpm.load();
    return values;
}

StateValues readStateValues (const TamselAudioProcessor& processor)
{
    StateValues values;
    for (size_t i = 0; i < stateNumberCount; ++i)
        values.numbers[i] = raw (processor, stateNumberIds[i]);

    values.pingpong = raw (processor, "pingpong");
    values.sat = raw (processor, "sat");
    values.satType = raw (processor, "satType");
    values.agc = raw (processor, "agc");
    values.dryKill = raw (processor, "dryKill");
    values.bypass = raw (processor, "bypass");
    values.sync = raw (processor, "sync");
    values.div = raw (processor, "div");
    values.hostBpm = processor.hostBpm.load();
    values.uiTint = processor.uiTint.load();
    values.uiNeg = processor.uiNeg.load();
    return values;
}

juce::var makeMetersPayload (const MeterValues& values, const ScopeRing& left, const ScopeRing& right, int writePos)
{
    const auto& k = keys();
    auto* meters = new juce::DynamicObject();
    meters->setProperty (k.l, widened (values.outputPeakL));
    meters->setProperty (k.r, widened (values.outputPeakR));
    meters->setProperty (k.gr, widened (values.gainReductionDb));
    meters->setProperty (k.playing, values.hostPlaying);
    meters->setProperty (k.time, values.hostTimeSeconds);
    meters->setProperty (k.bpm, widened (values.hostBpm));
    meters->setProperty (k.wl, scopePicture (left, writePos));
    meters->setProperty (k.wr, scopePicture (right, writePos));
    return juce::var (meters);
}

juce::var makeStatePayload (const StateValues& values)
{
    // The choice lists are built on the first call and reused after that.
    static const auto satTypes = satTypeChoices();
    static const auto divisions = divisionChoices();

    const auto& k = keys();
    auto* state = new juce::DynamicObject();

    for (size_t i = 0; i < stateNumberCount; ++i)
        state->setProperty (k.numbers[i], widened (values.numbers[i]));

    // The "mode" key reports the "pingpong" parameter.
    state->setProperty (k.mode, isOn (values.pingpong) ? "pp" : "normal");
    state->setProperty (k.sat, isOn (values.sat));
    // An index outside the list gives the empty text.
    state->setProperty (k.satType, choiceText (satTypes, values.satType).toLowerCase());
    state->setProperty (k.agc, isOn (values.agc));
    state->setProperty (k.dryKill, isOn (values.dryKill));
    state->setProperty (k.bypass, isOn (values.bypass));
    state->setProperty (k.sync, isOn (values.sync));
    state->setProperty (k.div, choiceText (divisions, values.div));
    state->setProperty (k.bpm, widened (values.hostBpm));
    state->setProperty (k.version, productVersion);
    state->setProperty (k.tint, widened (values.uiTint));
    state->setProperty (k.neg, values.uiNeg);
    return juce::var (state);
}

bool snapshotsDiffer (const std::vector<float>& snapshot, const std::vector<float>& lastSent)
{
    // Element-wise == on floats: 0 equals -0, NaN equals nothing.
    return snapshot != lastSent;
}

void feedPage (const TamselAudioProcessor& processor, std::vector<float>& lastSentValues, const Emitter& emit)
{
    const auto& k = keys();

    const auto meterValues = readMeterValues (processor);
    const auto writePos = processor.scopeWritePos.load (std::memory_order_relaxed);
    // Meters go out on every call, before the snapshot is even taken.
    emit (k.meters, makeMetersPayload (meterValues, processor.scopeL, processor.scopeR, writePos));

    auto snapshot = ParameterBridge::snapshotParameters (processor, processor.hostBpm.load());
    if (snapshotsDiffer (snapshot, lastSentValues))
    {
        emit (k.state, makeStatePayload (readStateValues (processor)));
        // The snapshot is stored after emit returns, whether or not the page received it.
        lastSentValues = std::move (snapshot);
    }
}
} // namespace StateFeed
