/*
 * Turns a page event's payload into what the editor stores or opens.
 */
#include "editor/PagePayloads.h"

#include "common/TrustedLinks.h"

UiSettings readUiSettings (const juce::var& payload)
{
    UiSettings settings;

    // Without the presence test, a missing key would read as 0 and overwrite the stored value.
    if (payload.hasProperty ("tint"))
        settings.tint = static_cast<float> (static_cast<double> (payload["tint"]));

    if (payload.hasProperty ("neg"))
        settings.neg = static_cast<bool> (payload["neg"]);

    return settings;
}

juce::String readTrustedLink (const juce::var& payload)
{
    const auto address = payload["url"].toString();
    return isTrustedLink (address) ? address : juce::String();
}
