#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The twenty automatable parameters, in host order, and the small helpers around them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

juce::StringArray satTypeChoices();
juce::StringArray divisionChoices();

// Beats (quarter notes) of a note division index; indices outside 0..7 take the nearest end.
float beatsForDivision (int index) noexcept;

// The current value of a parameter in its own units (ms, Hz, dB, 0/1, choice index).
float rawParam (const juce::AudioProcessorValueTreeState& apvts, const juce::String& id);

// A continuous range whose normalised middle lies at centre.
juce::NormalisableRange<float> skewedRange (float start, float end, float centre);

juce::ParameterID makeParameterID (const juce::String& id);
