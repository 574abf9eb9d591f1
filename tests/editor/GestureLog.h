#pragma once

#include "common/ParameterEvents.h"
#include "engine/TamselAudioProcessor.h"

#include <map>

// Listens to every parameter of a processor the way a host wrapper does and writes down what the
// host would hear: "begin fb", "set fb 0.5", "end fb" (normalised values).
struct GestureLog
{
    explicit GestureLog (TamselAudioProcessor& p)
        : processor (p)
    {
    }

    void heard (const juce::String& event, juce::AudioProcessorParameter& parameter, float value)
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter);
        const auto id = ranged != nullptr ? ranged->getParameterID() : juce::String ("?");
        if (event == "set")
        {
            events.add ("set " + id + " " + juce::String (value));
            setsOutsideGesture += openGestures[id] > 0 ? 0 : 1;
            return;
        }

        events.add (event + " " + id);
        openGestures[id] += event == "begin" ? 1 : -1;
    }

    int count (const juce::String& prefix) const
    {
        int n = 0;
        for (const auto& event : events)
            n += event.startsWith (prefix) ? 1 : 0;
        return n;
    }

    // Every begin has had its end.
    bool balanced() const
    {
        for (const auto& [id, open] : openGestures)
            if (open != 0)
                return false;
        return true;
    }

    TamselAudioProcessor& processor;
    juce::StringArray events;
    std::map<juce::String, int> openGestures;
    int setsOutsideGesture = 0;
    ParameterEvents listening { processor, [this] (const juce::String& event, juce::AudioProcessorParameter& parameter, float value)
                                { heard (event, parameter, value); } };
};

inline juce::String setEvent (const juce::String& id, float normalised)
{
    return "set " + id + " " + juce::String (normalised);
}
