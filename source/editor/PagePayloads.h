#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Readers of the page's event payloads that need more than one conversion. Every key is looked
// up by its exact name; a payload that is not an object reads as one without any key.

// What a "ui" event asks to store: each value only when its key is present.
struct UiSettings
{
    std::optional<float> tint;
    std::optional<bool> neg;
};

// Presence is tested first (a key holding null counts and reads as 0 or off), then the value is
// converted with the framework's variant conversions. Nothing is range-checked: the page keeps
// the tint within 0 to 1 itself.
UiSettings readUiSettings (const juce::var& payload);

// The address of an "openUrl" event when it may be opened (isTrustedLink), otherwise the empty
// text. "url" is read as text, so a number, an array or an object opens nothing.
juce::String readTrustedLink (const juce::var& payload);
