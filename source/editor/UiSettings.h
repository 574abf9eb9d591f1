#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What a "ui" event from the page asks to store: each value only when its key is present.
struct UiSettings
{
    std::optional<float> tint;
    std::optional<bool> neg;
};

// Presence is tested first (a key holding null counts and reads as 0 or off), then the value
// is converted with the framework's variant conversions; nothing is range-checked, since the
// page keeps the tint within 0 to 1 itself. A payload that is not an object yields nothing.
UiSettings readUiSettings (const juce::var& payload);
