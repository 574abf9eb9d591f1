#include "common/HangGuard.h"
#include "common/HostileXml.h"
#include "common/OutsideText.h"
#include "common/RandomXml.h"
#include "engine/TamselAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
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

namespace
{
// The tree that a save writes: the parameter tree with every value flushed into it, and the three
// interface settings from the atomics.
juce::ValueTree savedTree (TamselAudioProcessor& processor)
{
    auto tree = processor.apvts.copyState();
    tree.setProperty ("uiTint", (double) processor.uiTint.load(), nullptr);
    tree.setProperty ("uiScale", (double) processor.uiScale.load(), nullptr);
    tree.setProperty ("uiNeg", processor.uiNeg.load(), nullptr);
    return tree;
}

// Restores the block into a fresh instance; nothing when the block was refused. No restore that
// is taken leaves the tint at NaN, so a NaN left standing tells a refusal.
std::unique_ptr<TamselAudioProcessor> restored (const juce::MemoryBlock& block)
{
    auto processor = std::make_unique<TamselAudioProcessor>();
    processor->uiTint = std::numeric_limits<float>::quiet_NaN();
    processor->setStateInformation (block.getData(), (int) block.getSize());
    return std::isnan (processor->uiTint.load()) ? nullptr : std::move (processor);
}

juce::StringArray parameterIds (TamselAudioProcessor& processor)
{
    juce::StringArray ids;
    for (auto* parameter : processor.getParameters())
        ids.add (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID());
    return ids;
}

// A random state as a host or a hand might have left it: the root in any letter case, the
// interface settings and some foreign attributes with any content, PARAM children for some of the
// parameters (some twice, some with foreign attributes), foreign elements and text between them.
std::string randomState (RandomXml& random, const juce::StringArray& ids)
{
    const std::vector<std::string> rootNames { "uiTint", "uiScale", "uiNeg", "x", "y", "base64:b", "base64:uiNeg", "a-b.c", "_" };
    const std::vector<std::string> childNames { "x", "base64:b", "mod", "value" };

    const auto root = random.pick (std::vector<std::string> { "TamselDelay", "TamselDelay", "TamselDelay", "tamseldelay", "TAMSELDELAY" });
    auto text = std::string (random.chance (80) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " : "");
    text += "<" + root + random.attributes (rootNames, random.below (rootNames.size() + 1), random.chance (5)) + ">";

    for (const auto& id : ids)
    {
        if (random.chance (20))
            continue;

        text += random.filler();
        const auto quote = random.chance (80) ? '"' : '\'';
        text += "<PARAM id=" + std::string (1, quote) + id.toStdString() + quote;
        text += " value=" + std::string (1, quote) + (random.chance (70) ? random.number() : random.value (quote, 3)) + quote;
        text += random.attributes ({ "x", "base64:b", "mod" }, random.below (2), false) + "/>";

        if (random.chance (5))
            text += "<PARAM id=\"" + id.toStdString() + "\" value=\"" + random.number() + "\"/>";
    }

    for (auto extra = random.below (4); extra > 0; --extra)
        text += random.filler() + random.element (childNames, 3);

    return text + random.filler() + "</" + root + ">";
}

// The shapes that once loaded but were saved in a form that the plug-in then refused.
std::vector<HostileXml> shapesThatOnceBrokeTheRoundTrip()
{
    using HostileXmlDetail::repeat;
    const std::string open = "<TamselDelay uiTint=\"0.5\" uiScale=\"1.5\" uiNeg=\"1\"";

    std::string manyNames;
    for (int i = 0; i < 1019; ++i)
        manyNames += " n" + std::to_string (i) + "=\"1\"";

    return {
        { "a character beyond U+10FFFF", open + " x=\"\xf4\x90\x80\x80\"/>" },
        { "the last character of Unicode", open + " x=\"\xf4\x8f\xbf\xbf\"/>" },
        { "4,000 \"\xc3\xa9\" in one attribute", open + " x=\"" + repeat ("\xc3\xa9", 4000) + "\"/>" },
        { "40,000 \"\xc3\xa9\" in one attribute", open + " x=\"" + repeat ("\xc3\xa9", 40000) + "\"/>" },
        { "4,100 control characters in one attribute", open + " x=\"" + repeat ("\x01", 4100) + "\"/>" },
        { "1,019 extra attribute names", open + manyNames + "/>" },
        { "999,990 elements", open + ">" + repeat ("<a/>", 999990) + "</TamselDelay>" },
        { "quotes that the writer spells six times longer", open + " x='" + repeat ("\"", OutsideXmlLimits::maxXmlBytes / 4) + "'/>" },
        { "a repeated interface setting", "<TamselDelay uiTint=\"0.5\" uiTint=\"0.9\"/>" },
        { "a binary setting beside a plain one", "<TamselDelay base64:uiTint=\"4.AAAAAA\" uiTint=\"0.9\"/>" },
    };
}

// The law itself: a state that loaded is saved in a form that loads, to the same parameters and
// interface settings, and saved again to the very same bytes. Whatever else it carried comes back
// too, unless the whole would not load again; then the save holds only the plug-in's own content.
void expectSavedFormLoadsTheSame (const juce::MemoryBlock& original, const std::string& name)
{
    const auto first = restored (original);

    if (first == nullptr)
        return; // refused: nothing loaded, nothing to save

    const auto saved = saveState (*first);
    const auto second = restored (saved);
    ASSERT_NE (second, nullptr) << name;
    EXPECT_EQ (snapshot (*second), snapshot (*first)) << name;
    EXPECT_EQ (saveState (*second), saved) << name;

    // Everything it carried was written (and so, by the equal second save, read back), unless the
    // whole would not have loaded.
    const auto whole = savedTree (*first).createXml()->toString (juce::XmlElement::TextFormat().singleLine());
    const auto savedText = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);

    if (isSafeXmlText (whole))
    {
        EXPECT_EQ (savedText, whole) << name;
    }
    else
    {
        const auto own = savedTree (*second);
        EXPECT_EQ (own.getNumProperties(), 3) << name;
        EXPECT_EQ (own.getNumChildren(), (int) first->getParameters().size()) << name;
    }
}
} // namespace

TEST (PluginState, WhatLoadedIsSavedInAFormThatLoadsTheSame)
{
    const auto shapes = shapesThatOnceBrokeTheRoundTrip();

    for (const auto& c : shapes)
        expectSavedFormLoadsTheSame (binaryXmlAround (c.text), c.name);

    // A character beyond U+10FFFF is no UTF-8, and an attribute given twice (also as a binary
    // value beside a plain one) would not come back as it was read: such states are refused.
    // The others load, so the law above was tried on them.
    for (size_t i = 0; i < shapes.size(); ++i)
        EXPECT_EQ (restored (binaryXmlAround (shapes[i].text)) == nullptr, i == 0 || i >= 8) << shapes[i].name;

    TamselAudioProcessor reference;
    const auto ids = parameterIds (reference);
    RandomXml random (20261213);
    int loaded = 0;

    for (int round = 0; round < 3000; ++round)
    {
        const auto text = randomState (random, ids);
        const auto block = binaryXmlAround (text);
        loaded += restored (block) != nullptr ? 1 : 0;
        expectSavedFormLoadsTheSame (block, text);

        if (HasFailure())
            break;
    }

    EXPECT_GT (loaded, 1500); // the law was tried on most of them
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
