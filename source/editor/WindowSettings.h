#pragma once

#include <juce_core/juce_core.h>

// The settings file "settings.xml" in the folder "Tamsel Delay" under the user's application
// data: it carries the last window scale to the next editor whose processor holds none. Every
// instance of both deliverables shares the one file; each write replaces it whole.

// The settings file; creates its folder when missing (a failure is ignored).
juce::File getSettingsFile();

// The scale stored in the settings file, not clamped: 0.97 when the file is missing, unreadable
// or not XML, or its root element has no "windowScale2"; 0 when that attribute is no number.
// The root element's name is not looked at.
float loadWindowScale();
float loadWindowScale (const juce::File& settingsFile);

// Writes <TamselDelaySettings windowScale2="..."/> with the framework's default XML text format
// (declaration, CR LF line ends) through a temporary file; a failed write is ignored.
void saveWindowScale (float scale);
void saveWindowScale (const juce::File& settingsFile, float scale);
