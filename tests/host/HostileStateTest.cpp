#include "PluginHost.h"
#include "common/HangGuard.h"
#include "common/HostileXml.h"

#include <gtest/gtest.h>

#include <cmath>

// A project from elsewhere may carry any text where our state should be. Each hostile text goes
// in as our state inside an otherwise valid chunk, inside the host's own block (binary XML
// "VST3PluginState" whose "IComponent" text is the chunk in base64), through the built VST3.

namespace
{
constexpr int blockSize = 64;

// The host's block with our state in its chunk replaced; the wrapper's trailer after our state
// (its private data) stays as it was.
juce::MemoryBlock withOurState (const juce::MemoryBlock& hostBlock, const juce::MemoryBlock& ourState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostBlock.getData(), (int) hostBlock.getSize());
    auto* component = xml->getChildByName ("IComponent");
    juce::MemoryBlock chunk;
    chunk.fromBase64Encoding (component->getAllSubText());

    // our block: magic, length, text, a zero byte
    const auto ourSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (chunk.getData(), 4));
    auto replaced = ourState;
    replaced.append (juce::addBytesToPointer (chunk.getData(), ourSize), chunk.getSize() - ourSize);

    component->deleteAllChildElements();
    component->addTextElement (replaced.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// Our state inside the host's block, as text.
juce::String ourStateText (const juce::MemoryBlock& hostBlock)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostBlock.getData(), (int) hostBlock.getSize());
    juce::MemoryBlock chunk;
    chunk.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    const auto ours = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    return ours != nullptr ? ours->toString() : juce::String();
}
} // namespace

TEST (HostState, HostileTextsLoadPromptlyChangeNothingAndKeepTheAudioFinite)
{
    auto plugin = PluginHost::load (48000.0, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, blockSize);

    const auto& parameters = plugin->getParameters();
    for (int i = 0; i < 20; ++i)
        parameters[i]->setValueNotifyingHost (std::fmod (0.3f + 0.37f * (float) i, 1.0f));
    juce::MemoryBlock valid;
    plugin->getStateInformation (valid);
    ASSERT_NE (juce::AudioProcessor::getXmlFromBinary (valid.getData(), (int) valid.getSize()), nullptr);

    juce::Random noise (16);
    juce::AudioBuffer<float> buffer (2, blockSize);

    // Every text would set these, were it read.
    for (const auto& c : hostileXmlCases ("TamselDelay", R"(uiTint="0.5" uiScale="1.5" uiNeg="1")"))
    {
        SCOPED_TRACE (c.name);
        const auto block = withOurState (valid, binaryXmlAround (c.text));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        plugin->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, PluginHost::stateLoadHangGuardMs);

        juce::MemoryBlock after;
        plugin->getStateInformation (after);
        EXPECT_EQ (after, valid);

        const auto bad = PluginHost::badSampleAfterNoise (*plugin, buffer, noise);
        ASSERT_FALSE (bad.has_value()) << *bad;
    }

    auto fresh = PluginHost::load (48000.0, blockSize);
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (valid.getData(), (int) valid.getSize());
    juce::MemoryBlock restored;
    fresh->getStateInformation (restored);
    EXPECT_EQ (restored, valid);
}

// The 33-byte state that hung the host for ever (a processing instruction followed by text, which
// the framework's XML reader once went round without end) is a well-formed state without a value:
// it loads promptly, and every parameter and interface value takes its default.
TEST (HostState, TheStateThatHungLoadsAsTheDefaults)
{
    auto plugin = PluginHost::load (48000.0, blockSize);
    auto fresh = PluginHost::load (48000.0, blockSize);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (fresh, nullptr);

    const auto& parameters = plugin->getParameters();
    for (int i = 0; i < 20; ++i)
        parameters[i]->setValueNotifyingHost (std::fmod (0.3f + 0.37f * (float) i, 1.0f));
    juce::MemoryBlock changed, defaults;
    plugin->getStateInformation (changed);
    fresh->getStateInformation (defaults);
    ASSERT_NE (changed, defaults);

    const std::string text = "<TamselDelay><?p?>y</TamselDelay>";
    ASSERT_EQ (text.size(), 33u);
    const auto block = withOurState (changed, binaryXmlAround (text));
    {
        const HangGuard guard ("loading the 33-byte state", std::chrono::seconds (30));
        plugin->setStateInformation (block.getData(), (int) block.getSize());
    }

    // a switch or choice as it reads (a host may leave it between its steps), a continuous value
    // to within the rounding of a normalised float
    for (int i = 0; i < 20; ++i)
    {
        const auto* p = parameters[i];
        const auto* d = fresh->getParameters()[i];
        if (p->isDiscrete() || p->isBoolean())
            EXPECT_EQ (p->getCurrentValueAsText(), d->getCurrentValueAsText()) << p->getName (32);
        else
            EXPECT_NEAR (p->getValue(), d->getValue(), 1.0e-6f) << p->getName (32);
    }

    juce::MemoryBlock after;
    plugin->getStateInformation (after);
    const auto root = juce::parseXML (ourStateText (after));
    const auto defaultRoot = juce::parseXML (ourStateText (defaults));
    ASSERT_NE (root, nullptr);
    ASSERT_NE (defaultRoot, nullptr);
    for (const auto* name : { "uiTint", "uiScale", "uiNeg" })
        EXPECT_EQ (root->getStringAttribute (name), defaultRoot->getStringAttribute (name)) << name;
}
