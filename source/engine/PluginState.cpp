#include "engine/TamselAudioProcessor.h"
#include "engine/TextFiles.h"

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
// Text that is not valid UTF-8 is damaged data: it is refused before it reaches the parser.
bool holdsValidText (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true; // the framework refuses it on its own

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto textBytes = juce::jmin (sizeInBytes - 8, length);

    return textBytes <= 0 || isValidUtf8 (static_cast<const char*> (data) + 8, (size_t) textBytes);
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
