/*
 * Keeps the window scale in an XML file under the user's application data; the overloads without a
 * file resolve it through getSettingsFile, which creates the folder on demand. Loading falls back
 * to the default scale when the file does not parse.
 */
#include "editor/WindowSettings.h"

#include "common/Product.h"
#include "common/TextFiles.h"
#include "editor/WindowGeometry.h"

juce::File getSettingsFile()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile (productName);

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder.getChildFile ("settings.xml");
}

float loadWindowScale (const juce::File& settingsFile)
{
    const auto settings = parseXmlFile (settingsFile);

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
    // Built fresh on each save, so any other attribute the file held is dropped.
    juce::XmlElement settings ("TamselDelaySettings");
    settings.setAttribute ("windowScale2", static_cast<double> (scale));
    settings.writeTo (settingsFile, juce::XmlElement::TextFormat());
}

void saveWindowScale (float scale)
{
    saveWindowScale (getSettingsFile(), scale);
}
