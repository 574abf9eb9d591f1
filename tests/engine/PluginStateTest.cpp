#include "common/HangGuard.h"
#include "common/HostileXml.h"
#include "engine/TamselAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
void writeLittleEndian (void* destination, juce::uint32 value)
{
    value = juce::ByteOrder::swapIfBigEndian (value);
    std::memcpy (destination, &value, sizeof (value));
}

// Every parameter's normalised value plus the three interface settings: what a restore must
// bring back, and what a rejected restore must leave alone.
struct Snapshot
{
    std::vector<float> normalised;
    float tint, scale;
    bool neg;

    // Values pass through their real-world units as text, so normalised values come back
    // to within rounding of the skewed ranges.
    bool operator== (const Snapshot& other) const
    {
        if (normalised.size() != other.normalised.size())
            return false;
        for (size_t i = 0; i < normalised.size(); ++i)
            if (std::abs (normalised[i] - other.normalised[i]) > 1.0e-6f)
                return false;
        return tint == other.tint && scale == other.scale && neg == other.neg;
    }

    friend std::ostream& operator<< (std::ostream& out, const Snapshot& s)
    {
        for (auto v : s.normalised)
            out << v << ' ';
        return out << "tint " << s.tint << " scale " << s.scale << " neg " << s.neg;
    }
};

Snapshot snapshot (TamselAudioProcessor& processor)
{
    Snapshot s { {}, processor.uiTint.load(), processor.uiScale.load(), processor.uiNeg.load() };
    for (auto* parameter : processor.getParameters())
        s.normalised.push_back (parameter->getValue());
    return s;
}

// Moves every parameter and interface setting away from its default.
void changeEverything (TamselAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto away = 1.0f - ranged->getDefaultValue() * 0.5f - 0.0625f;
        ranged->setValueNotifyingHost (ranged->convertTo0to1 (ranged->convertFrom0to1 (away)));
    }
    processor.uiTint = 0.37f;
    processor.uiScale = 1.25f;
    processor.uiNeg = true;
}

juce::MemoryBlock saveState (TamselAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock binaryXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}
} // namespace

TEST (PluginState, RoundTripIntoAFreshInstance)
{
    TamselAudioProcessor source;
    changeEverything (source);
    const auto block = saveState (source);

    TamselAudioProcessor destination;
    destination.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (snapshot (destination), snapshot (source));
    EXPECT_NE (snapshot (destination), snapshot (*std::make_unique<TamselAudioProcessor>()));
}

TEST (PluginState, ByteFormatIsBinaryXmlWithTheInterfaceAttributes)
{
    TamselAudioProcessor processor;
    processor.uiTint = 0.5f;
    processor.uiNeg = true;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    const auto size = block.getSize();

    ASSERT_GT (size, 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) (size - 9));
    EXPECT_EQ (bytes[size - 1], 0);

    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) size - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TamselDelay "));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("uiTint"), "0.5");
    EXPECT_EQ (xml->getStringAttribute ("uiScale"), "0.0");
    EXPECT_EQ (xml->getStringAttribute ("uiNeg"), "1");
    EXPECT_EQ (xml->getNumChildElements(), 20);
    EXPECT_NEAR (xml->getChildByAttribute ("id", "time")->getDoubleAttribute ("value"), 250.0, 1.0e-4);
}

TEST (PluginState, DamagedOrForeignBlocksChangeNothing)
{
    TamselAudioProcessor processor;
    changeEverything (processor);
    const auto valid = saveState (processor);
    const auto before = snapshot (processor);

    auto withLength = [&] (juce::uint32 length)
    {
        auto block = valid;
        writeLittleEndian (static_cast<char*> (block.getData()) + 4, length);
        return block;
    };
    auto truncated = [&] (size_t size)
    { return juce::MemoryBlock (valid.getData(), size); };
    auto wrongMagic = valid;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    juce::MemoryBlock random (4096);
    std::mt19937 generator (7);
    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = (char) generator();

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", {} },
        { "1 byte", truncated (1) },
        { "8 bytes", truncated (8) },
        { "wrong magic", wrongMagic },
        { "length 0", withLength (0) },
        { "negative length", withLength (0x80000000u) },
        { "length -1", withLength (0xffffffffu) },
        { "cut inside the text", truncated (valid.getSize() / 2) },
        { "random bytes", random },
        { "another root", binaryXml ("<OtherDelay uiTint=\"0.9\"><PARAM id=\"time\" value=\"100\"/></OtherDelay>") },
        { "text that is not xml", binaryXmlAround ("not <xml at all") },
        // a lead byte announcing three more bytes right at the end: the parser must never see it
        { "broken UTF-8 at the end", binaryXmlAround ("<TamselDelay uiTint=\"0.9\">\xf4") },
        { "broken UTF-8 inside", binaryXmlAround ("<TamselDelay uiTint=\"0.9\">\xc3(</TamselDelay>") },
    };

    for (const auto& [name, block] : cases)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (snapshot (processor), before) << name;
    }
}

TEST (PluginState, OversizedLengthIsCutAtTheEndOfTheData)
{
    TamselAudioProcessor source;
    changeEverything (source);
    auto block = saveState (source);
    writeLittleEndian (static_cast<char*> (block.getData()) + 4, 0x7fffffff);

    TamselAudioProcessor destination;
    destination.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (snapshot (destination), snapshot (source));
}

TEST (PluginState, RootTagInAnotherLetterCaseIsAccepted)
{
    TamselAudioProcessor processor;
    const auto block = binaryXml (R"(<tamseldelay uiTint="0.25" uiScale="1.5" uiNeg="1"><PARAM id="time" value="500"/></tamseldelay>)");
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (processor.uiTint.load(), 0.25f);
    EXPECT_EQ (processor.uiScale.load(), 1.5f);
    EXPECT_TRUE (processor.uiNeg.load());
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("time")->load(), 500.0f);
}

TEST (PluginState, MissingAttributesAndParametersTakeTheirDefaults)
{
    TamselAudioProcessor processor;
    changeEverything (processor);
    const auto block = binaryXml (R"(<TamselDelay><PARAM id="fb" value="0.5"/></TamselDelay>)");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (processor.uiTint.load(), 0.0f);
    EXPECT_EQ (processor.uiScale.load(), 0.0f);
    EXPECT_FALSE (processor.uiNeg.load());
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("fb")->load(), 0.5f);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("time")->load(), 250.0f);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("div")->load(), 2.0f);
}

// The state is the host's project data: whatever arrives must never crash the process, and a
// valid block must still restore exactly afterwards.
TEST (PluginState, SurvivesRandomAndMutatedBlocks)
{
    TamselAudioProcessor processor;
    changeEverything (processor);
    const auto valid = saveState (processor);
    const auto expected = snapshot (processor);

    std::mt19937 generator (20261212);
    auto below = [&] (size_t n)
    { return n == 0 ? (size_t) 0 : (size_t) (generator() % n); };
    constexpr int rounds = 100000;

    for (int round = 0; round < rounds; ++round)
    {
        juce::MemoryBlock block;

        switch (round % 5)
        {
            case 0: // random bytes, sometimes behind a valid magic number
                block.setSize (below (600));
                for (size_t i = 0; i < block.getSize(); ++i)
                    block[i] = (char) generator();
                if (block.getSize() >= 4 && (round & 8) != 0)
                    writeLittleEndian (block.getData(), 0x21324356);
                break;
            case 1: // truncated
                block = juce::MemoryBlock (valid.getData(), below (valid.getSize() + 1));
                break;
            case 2: // bytes flipped
                block = valid;
                for (int flips = 1 + (int) below (8); --flips >= 0;)
                    block[below (block.getSize())] ^= (char) (1 + below (255));
                break;
            case 3: // length field changed
                block = valid;
                writeLittleEndian (static_cast<char*> (block.getData()) + 4, (juce::uint32) generator());
                break;
            default: // a valid text with garbage spliced into it
            {
                block = valid;
                const auto at = 8 + below (block.getSize() - 8);
                for (size_t i = at; i < juce::jmin (block.getSize(), at + below (16)); ++i)
                    block[i] = "<>\"=&/ aZ\x01\xff"[below (11)];
                break;
            }
        }

        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    for (auto* parameter : processor.getParameters())
        ASSERT_TRUE (std::isfinite (parameter->getValue()));

    TamselAudioProcessor fresh;
    fresh.setStateInformation (valid.getData(), (int) valid.getSize());
    processor.setStateInformation (valid.getData(), (int) valid.getSize());
    EXPECT_EQ (snapshot (processor), expected);
    EXPECT_EQ (snapshot (fresh), expected);
}

// Texts shaped against the framework's XML parser (document types, entities, deep nesting, many
// names, long references, cut-off markup) inside a valid block: each is refused promptly and
// changes nothing, and the valid state still restores exactly after all of them.
TEST (PluginState, HostileTextsAreRefusedAndChangeNothing)
{
    TamselAudioProcessor processor;
    changeEverything (processor);
    const auto valid = saveState (processor);
    const auto before = snapshot (processor);

    for (const auto& c : hostileXmlCases ("TamselDelay", R"(uiTint="0.5" uiScale="1.5" uiNeg="0")"))
    {
        const auto block = binaryXmlAround (c.text);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0) << c.name; // a hang guard only
        EXPECT_EQ (snapshot (processor), before) << c.name;
    }

    TamselAudioProcessor fresh;
    fresh.setStateInformation (valid.getData(), (int) valid.getSize());
    EXPECT_EQ (snapshot (fresh), before);
    EXPECT_EQ (saveState (fresh), valid);
}

// A stored value that reads as no number at all ("nan") counts as missing.
TEST (PluginState, NotANumberReadsAsMissing)
{
    TamselAudioProcessor processor;
    changeEverything (processor);
    const auto block = binaryXml (R"(<TamselDelay uiTint="nan" uiScale="NaN"><PARAM id="fb" value="nan"/><PARAM id="time" value="500"/></TamselDelay>)");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (processor.uiTint.load(), 0.0f);
    EXPECT_EQ (processor.uiScale.load(), 0.0f);
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (std::isfinite (parameter->getValue())) << parameter->getName (32);
    const auto* fb = processor.apvts.getParameter ("fb");
    EXPECT_EQ (fb->getValue(), fb->getDefaultValue());
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("time")->load(), 500.0f);
}

// An infinite value is a number beyond the range and lands at the range's end.
TEST (PluginState, InfiniteParameterValuesStayFinite)
{
    for (const auto* value : { "inf", "-inf", "1e999" })
    {
        TamselAudioProcessor processor;
        juce::String text ("<TamselDelay>");
        for (auto* parameter : processor.getParameters())
            text << "<PARAM id=\"" << dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID() << "\" value=\"" << value << "\"/>";
        text << "</TamselDelay>";

        const auto block = binaryXml (text);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        for (auto* parameter : processor.getParameters())
            EXPECT_TRUE (std::isfinite (parameter->getValue())) << value << " " << parameter->getName (32);
    }
}

// Well-formed states that once hung the framework's XML reader for ever load, promptly, with
// everything they hold.
TEST (PluginState, StatesThatOnceHungLoadWithTheirValues)
{
    for (const auto& c : onceHangingXmlCases ("TamselDelay", R"(uiTint="0.5" uiScale="1.5" uiNeg="1")"))
    {
        TamselAudioProcessor processor;
        const auto block = binaryXmlAround (c.text);
        {
            const HangGuard guard ("loading a state with " + c.name, std::chrono::seconds (30));
            processor.setStateInformation (block.getData(), (int) block.getSize());
        }
        EXPECT_EQ (processor.uiTint.load(), 0.5f) << c.name;
        EXPECT_EQ (processor.uiScale.load(), 1.5f) << c.name;
        EXPECT_TRUE (processor.uiNeg.load()) << c.name;
    }
}
