#pragma once

#include "engine/TamselAudioProcessor.h"

#include <map>

// Listens to every parameter of a processor the way a host wrapper does and writes down what the
// host would hear: "begin fb", "set fb 0.5", "end fb" (normalised values).
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (TamselAudioProcessor& p)
        : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~GestureLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int index, float value) override
    {
        events.add ("set " + idOf (index) + " " + juce::String (value));
        setsOutsideGesture += openGestures[idOf (index)] > 0 ? 0 : 1;
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        events.add ((starting ? "begin " : "end ") + idOf (index));
        openGestures[idOf (index)] += starting ? 1 : -1;
    }

    juce::String idOf (int index) const
    {
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
            return parameter->getParameterID();
        return "?";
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
};

inline juce::String setEvent (const juce::String& id, float normalised)
{
    return "set " + id + " " + juce::String (normalised);
}
