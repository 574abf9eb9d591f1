#include "common/OutsideText.h"
#include "engine/TamselAudioProcessor.h"

#include <cmath>

// The plug-in state: the parameter tree as binary XML, with the three interface settings as
// attributes of its root. Only the tree's own lock is taken (inside copyState/replaceState);
// the interface settings are plain atomic loads and stores outside it.

namespace
{
// The text of a block that copyXmlToBinary wrote.
juce::String binaryXmlText (const juce::MemoryBlock& block)
{
    return block.getSize() > 9 ? juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9) : juce::String();
}

// The state without anything but what this plug-in owns: the interface settings and one PARAM
// child per parameter with its value.
juce::ValueTree ownContentOnly (const juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree own (state.getType());

    for (const auto* name : { "uiTint", "uiScale", "uiNeg" })
        own.setProperty (name, state[name], nullptr);

    for (auto* parameter : parameters.processor.getParameters())
    {
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", ranged->paramID, nullptr);
            child.setProperty ("value", parameters.getRawParameterValue (ranged->paramID)->load(), nullptr);
            own.appendChild (child, nullptr);
        }
    }

    return own;
}
} // namespace

void TamselAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = apvts.copyState();
    copy.setProperty ("uiTint", (double) uiTint.load(), nullptr);
    copy.setProperty ("uiScale", (double) uiScale.load(), nullptr);
    copy.setProperty ("uiNeg", uiNeg.load(), nullptr);

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);

    // A restored state keeps whatever else it carried, and the writer may spell that content
    // longer than it was read (every character beyond ASCII becomes a reference) or add the
    // parameters it lacked. When the result would not load again, the state is written with
    // only this plug-in's own content, so that a project saved once always opens.
    if (! isSafeXmlText (binaryXmlText (destData)))
        if (auto xml = ownContentOnly (copy, apvts).createXml())
            copyXmlToBinary (*xml, destData);
}

namespace
{
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

// The framework's getXmlFromBinary, with its text checked before the parser sees it: text that
// is not valid UTF-8 is damaged data, and any text must pass parseOutsideXml's guard.
std::unique_ptr<juce::XmlElement> readBinaryXml (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto textBytes = juce::jmin (sizeInBytes - 8, length);

    if (! isValidUtf8 (text, (size_t) textBytes))
        return {};

    return parseOutsideXml (juce::String::fromUTF8 (text, textBytes));
}
} // namespace

void TamselAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return;

    const auto xml = readBinaryXml (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    // A value that reads as no number at all ("nan") counts as missing: the framework would pass
    // it on to a parameter, and a NaN never equals itself, so the editor would see a change on
    // every tick.
    const auto isNotANumber = [] (const juce::var& value)
    { return std::isnan ((double) value); };

    for (auto child : tree)
        if (isNotANumber (child.getProperty ("value")))
            child.removeProperty ("value", nullptr);

    const auto readNumber = [&tree, &isNotANumber] (const juce::Identifier& name)
    {
        const auto value = tree.getProperty (name, 0.0);
        return isNotANumber (value) ? 0.0f : (float) (double) value;
    };

    uiTint = readNumber ("uiTint");
    uiScale = readNumber ("uiScale");
    uiNeg = (bool) tree.getProperty ("uiNeg", false);

    apvts.replaceState (tree);
}
