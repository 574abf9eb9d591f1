#include "engine/TamselAudioProcessor.h"

// The plug-in state: the parameter tree as binary XML, with the three interface settings as
// attributes of its root. Only the tree's own lock is taken (inside copyState/replaceState);
// the interface settings are plain atomic loads and stores outside it.

void TamselAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = apvts.copyState();
    copy.setProperty ("uiTint", (double) uiTint.load(), nullptr);
    copy.setProperty ("uiScale", (double) uiScale.load(), nullptr);
    copy.setProperty ("uiNeg", uiNeg.load(), nullptr);

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
// Strict UTF-8 check of a text that may end early at a zero byte.
bool isValidUtf8 (const uint8_t* text, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
    {
        const auto lead = text[i];

        if (lead == 0)
            return true;

        if (lead < 0x80)
            continue;

        const int extra = lead >= 0xc2 && lead <= 0xdf   ? 1
                          : lead >= 0xe0 && lead <= 0xef ? 2
                          : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                         : -1;
        if (extra < 0 || i + extra >= numBytes)
            return false;

        for (int k = 1; k <= extra; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;

        i += extra;
    }

    return true;
}

// The framework's XML parser steps over multi-byte UTF-8 sequences by their lead byte alone,
// so a damaged sequence near the end of the text makes it read past the end of the block.
// Text that is not valid UTF-8 is damaged data: it is refused before it reaches the parser.
bool holdsValidText (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true; // the framework refuses it on its own

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto textBytes = juce::jmin (sizeInBytes - 8, length);

    return textBytes <= 0 || isValidUtf8 (static_cast<const uint8_t*> (data) + 8, textBytes);
}
} // namespace

void TamselAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || ! holdsValidText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);

    uiTint = (float) (double) tree.getProperty ("uiTint", 0.0);
    uiScale = (float) (double) tree.getProperty ("uiScale", 0.0);
    uiNeg = (bool) tree.getProperty ("uiNeg", false);

    apvts.replaceState (tree);
}
