#pragma once

#include <juce_core/juce_core.h>

// The product's name and running version, as the build sets them. The name is the host's name
// for the plug-in, the folder of its settings, presets and update cache, and the update notice's
// title; "state" reports the version and the update check compares the feed's version with it.
inline const juce::String productName { JucePlugin_Name };
inline const juce::String productVersion { JucePlugin_VersionString };
