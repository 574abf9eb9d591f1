#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// Listens to every parameter of a processor, as a host recording automation does, and hands on
// what it hears: "begin" and "end" of a change gesture, and "set" with the new normalised value.
class ParameterEvents final : private juce::AudioProcessorParameter::Listener
{
public:
    using Handler = std::function<void (const juce::String& event, juce::AudioProcessorParameter& parameter, float value)>;

    ParameterEvents (juce::AudioProcessor& p, Handler h)
        : processor (p)
        , handler (std::move (h))
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~ParameterEvents() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

private:
    void parameterValueChanged (int index, float value) override
    {
        handler ("set", *processor.getParameters()[index], value);
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        auto& parameter = *processor.getParameters()[index];
        handler (starting ? "begin" : "end", parameter, parameter.getValue());
    }

    juce::AudioProcessor& processor;
    Handler handler;

    JUCE_DECLARE_NON_COPYABLE (ParameterEvents)
};
