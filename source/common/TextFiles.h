#pragma once

#include "common/OutsideText.h"

// Reading text files from outside within a size, through the checks of OutsideText.h.

// The text of a regular file (or a link to one) of at most maxBytes; empty for anything else.
// A named pipe or a device would block or never end, so only regular files are opened at all.
juce::String loadTextFile (const juce::File& file, juce::int64 maxBytes);

// The XML document of a text file of up to OutsideXmlLimits::maxXmlBytes, or nothing. The file
// is never given to the parser as a file source, which follows a document type's external
// entities to any path (a device such as /dev/zero never ends); its text goes through
// parseOutsideXml.
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file);
