#include "editor/WindowSettings.h"

#include "editor/WindowGeometry.h"

namespace
{
// The file is read as text and parsed from there, never through the parser's file source: with
// a file source the parser follows a document type's external entities to any path named in the
// file (a device such as /dev/zero never ends). A document type is refused altogether, because
// the parser also expands an entity that refers to itself until the stack runs out. The file
// this editor writes never carries one.
std::unique_ptr<juce::XmlElement> parseSettings (const juce::File& settingsFile)
{
    const auto text = settingsFile.loadFileAsString();

    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return {};

    return juce::parseXML (text);
}
} // namespace

juce::File getSettingsFile()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile ("Tamsel Delay");

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder.getChildFile ("settings.xml");
}

float loadWindowScale (const juce::File& settingsFile)
{
    const auto settings = parseSettings (settingsFile);

    if (settings == nullptr)
        return WindowGeometry::defaultScale;

    return static_cast<float> (settings->getDoubleAttribute ("windowScale2", static_cast<double> (WindowGeometry::defaultScale)));
}

float loadWindowScale()
{
    return loadWindowScale (getSettingsFile());
}

void saveWindowScale (const juce::File& settingsFile, float scale)
{
    juce::XmlElement settings ("TamselDelaySettings");
    settings.setAttribute ("windowScale2", static_cast<double> (scale));
    settings.writeTo (settingsFile, juce::XmlElement::TextFormat());
}

void saveWindowScale (float scale)
{
    saveWindowScale (getSettingsFile(), scale);
}
