#pragma once

#include "engine/TamselAudioProcessor.h"

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// The two events the editor sends to the page unasked: "meters" on every timer tick and "state"
// whenever the parameter snapshot differs from the one the page was last given. The payloads are
// built from plain values, so they can be checked without a window.
namespace StateFeed
{
using ScopeRing = std::array<std::atomic<float>, TamselAudioProcessor::scopeSize>;

// The values of "meters" besides the scope picture, as the processor published them.
struct MeterValues
{
    float outputPeakL = 0.0f;
    float outputPeakR = 0.0f;
    float gainReductionDb = 0.0f;
    bool hostPlaying = false;
    double hostTimeSeconds = 0.0;
    float hostBpm = 120.0f;
};

// The parameter ids behind the number keys of "state", in the order of its keys.
inline constexpr const char* stateNumberIds[] = { "time", "fb", "hp", "lp", "res", "drive", "wob", "mix", "width", "pan", "duck", "crazy" };
inline constexpr size_t stateNumberCount = std::size (stateNumberIds);

// The values of "state": raw parameter values in their own units (choices as their index),
// the host tempo and the two display settings.
struct StateValues
{
    std::array<float, stateNumberCount> numbers {};
    float pingpong = 0.0f;
    float sat = 0.0f;
    float satType = 0.0f;
    float agc = 0.0f;
    float dryKill = 0.0f;
    float bypass = 0.0f;
    float sync = 0.0f;
    float div = 0.0f;
    float hostBpm = 120.0f;
    float uiTint = 0.0f;
    bool uiNeg = false;
};

// Each published value read once.
MeterValues readMeterValues (const TamselAudioProcessor&);
StateValues readStateValues (const TamselAudioProcessor&);

// "l", "r", "gr", "playing", "time", "bpm", then "wl" and "wr": 256 values of each ring, every
// fourth one from writePos on, that is oldest first.
juce::var makeMetersPayload (const MeterValues&, const ScopeRing& left, const ScopeRing& right, int writePos);

// The 24 keys of "state", in the page's own terms.
juce::var makeStatePayload (const StateValues&);

// True when the page must be sent "state": no tolerance, and a value that is not a number never
// equals anything.
bool snapshotsDiffer (const std::vector<float>& snapshot, const std::vector<float>& lastSent);

using Emitter = std::function<void (const juce::Identifier& event, const juce::var& payload)>;

// The feed's share of one timer tick once the page is ready: "meters", then, when the snapshot
// differs from lastSentValues, "state", after which lastSentValues holds the snapshot whether or
// not the event could be delivered.
void feedPage (const TamselAudioProcessor&, std::vector<float>& lastSentValues, const Emitter& emit);
} // namespace StateFeed
