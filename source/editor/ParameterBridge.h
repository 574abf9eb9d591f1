#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

// The editor's side of the page's parameter traffic: "params" values become host-visible
// parameter changes, "touch" events become the host's change gestures, and the snapshot tells the
// feed which values the page already shows.
namespace ParameterBridge
{
// One change that a "params" property asks for: the parameter id and the value in the
// parameter's own terms (units for floats, 0 or 1 for switches, the index for choices).
struct Change
{
    juce::String id;
    float value = 0.0f;
};

// What one property of a "params" payload asks for, or nothing for a key that names no setting
// and for a "div" that names no division. Values of another JSON type go through the framework's
// conversions, never rejected: null reads as 0, false or the empty text.
std::optional<Change> readParamsProperty (const juce::Identifier& key, const juce::var& value);

// Sets one parameter from a page value, snapped into its range. A change of 1e-6 or less in
// normalised terms reaches no one; a change on a parameter that the page is not touching is
// wrapped in a gesture of its own.
void setParameterFromPage (juce::AudioProcessorValueTreeState& apvts,
                           const juce::StringArray& touchedParams,
                           const juce::String& id,
                           float value);

// Opens or closes the page's gesture on a parameter ("mode" stands for "pingpong"). Opening sets
// the parameter to its own value, so that a click alone selects it for automation in the host.
void setTouch (juce::AudioProcessorValueTreeState& apvts, juce::StringArray& touchedParams, const juce::String& key, bool on);

// Ends every gesture the page left open, in the order they were opened.
void endAllGestures (juce::AudioProcessorValueTreeState& apvts, juce::StringArray& touchedParams);

// The normalised value of every parameter in host order, then the host tempo.
std::vector<float> snapshotParameters (const juce::AudioProcessor& processor, float hostBpm);
} // namespace ParameterBridge
