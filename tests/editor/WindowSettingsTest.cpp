#include "editor/WindowSettings.h"
#include "common/HangGuard.h"
#include "common/HostileXml.h"
#include "common/RandomXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>

namespace
{
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

float loadFrom (const juce::String& text)
{
    const auto file = getSettingsFile();
    file.replaceWithText (text, false, false, nullptr);
    return loadWindowScale();
}
} // namespace

TEST (WindowSettings, FileLiesInTheProductFolderWhichIsCreated)
{
    const auto expectedFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tamsel Delay");
    ASSERT_FALSE (expectedFolder.exists());

    const auto file = getSettingsFile();
    EXPECT_EQ (file, expectedFolder.getChildFile ("settings.xml"));
    EXPECT_TRUE (expectedFolder.isDirectory());
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (loadWindowScale(), 0.97f);
}

TEST (WindowSettings, WritesTheExactTextForEachScale)
{
    const struct
    {
        float scale;
        const char* attribute;
    } cases[] = {
        { 0.6f, "0.6000000238418579" },
        { 0.97f, "0.9700000286102295" },
        { 1.0f, "1.0" },
        { 1.2f, "1.200000047683716" },
        { 1.5f, "1.5" },
        { 1.8f, "1.799999952316284" },
    };

    for (const auto& c : cases)
    {
        saveWindowScale (c.scale);
        const auto expected = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TamselDelaySettings windowScale2=\"")
                              + c.attribute + "\"/>\r\n";
        EXPECT_EQ (bytesOf (getSettingsFile()), juce::MemoryBlock (expected.toRawUTF8(), expected.getNumBytesAsUTF8())) << c.attribute;
        EXPECT_EQ (loadWindowScale(), c.scale) << c.attribute;
    }

    // Nothing is left beside it: the temporary file was moved over the target.
    EXPECT_EQ (getSettingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (WindowSettings, ReadsTheRootAttributeWhateverTheRootIsCalled)
{
    const struct
    {
        const char* text;
        float scale;
    } cases[] = {
        { R"(<TamselDelaySettings windowScale2="1.2"/>)", 1.2f },
        { R"(<Other windowScale2="1.3"><child windowScale2="0.7"/></Other>)", 1.3f },
        { R"(<TamselDelaySettings windowScale2="2.5"/>)", 2.5f }, // not clamped here
        { R"(<TamselDelaySettings windowScale2="abc"/>)", 0.0f }, // no number: 0
        { R"(<TamselDelaySettings windowScale2=""/>)", 0.0f },
        { R"(<TamselDelaySettings windowscale2="1.2"/>)", 0.97f }, // attribute names are exact
        { R"(<TamselDelaySettings/>)", 0.97f },
        { R"(<TamselDelaySettings><windowScale2>1.2</windowScale2></TamselDelaySettings>)", 0.97f },
        { R"(<TamselDelaySettings windowScale2="1.2">)", 0.97f }, // not well formed
        { "windowScale2=1.2", 0.97f },
        { "", 0.97f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (loadFrom (c.text), c.scale) << c.text;
}

// The file may hold anything: whatever it holds, reading it ends promptly with a value.
TEST (WindowSettings, AnyContentGivesAValue)
{
    EXPECT_TRUE (std::isnan (loadFrom (R"(<s windowScale2="nan"/>)"))); // the editor's clamp takes it to 0.6

    juce::MemoryBlock binary (4096);
    juce::Random random (7);
    for (size_t i = 0; i < binary.getSize(); ++i)
        binary[i] = static_cast<char> (random.nextInt (256));
    getSettingsFile().replaceWithData (binary.getData(), binary.getSize());
    EXPECT_EQ (loadWindowScale(), 0.97f);

    // A byte-order mark alone, and one before the document, which is skipped.
    getSettingsFile().replaceWithData ("\xef\xbb\xbf", 3);
    EXPECT_EQ (loadWindowScale(), 0.97f);
    const char withMark[] = "\xef\xbb\xbf<s windowScale2=\"1.1\"/>";
    getSettingsFile().replaceWithData (withMark, sizeof (withMark) - 1);
    EXPECT_EQ (loadWindowScale(), 1.1f);

    // Damaged UTF-8 right at the end: the text is read in the framework's 8-bit fallback, and
    // what follows the root element is not looked at.
    const char damaged[] = "<s windowScale2=\"1.1\"/><!--\xe2\x82";
    getSettingsFile().replaceWithData (damaged, sizeof (damaged) - 1);
    EXPECT_EQ (loadWindowScale(), 1.1f);

    juce::MemoryOutputStream huge;
    huge << "<s windowScale2=\"1.4\">";
    while (huge.getDataSize() < (20u << 20))
        huge << "<a b=\"c\">some text that fills the file</a>\n";
    huge << "</s>";
    getSettingsFile().replaceWithData (huge.getData(), huge.getDataSize());
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (loadWindowScale(), 1.4f);
    std::cout << "MEASURE reading a 20 MB settings file: " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start) << " ms" << std::endl;
}

// A document type could make the parser read any file it names (a device never ends) or expand
// an entity that refers to itself until the stack runs out. The file is refused instead.
TEST (WindowSettings, DocumentTypesAreRefused)
{
    const auto folder = getSettingsFile().getParentDirectory();
    folder.getChildFile ("scale.dtd").replaceWithText (R"(<!ENTITY big "1.6">)");

    EXPECT_EQ (loadFrom ("<?xml version=\"1.0\"?>\n<!DOCTYPE s SYSTEM \"scale.dtd\">\n<s windowScale2=\"&big;\"/>"), 0.97f);
    EXPECT_EQ (loadFrom ("<!DOCTYPE s [x <!ENTITY a \"yy&a;\">]>\n<s windowScale2=\"&a;\"/>"), 0.97f);
    EXPECT_EQ (loadFrom ("<!doctype s [ <!ENTITY v \"1.5\"> ]>\n<s windowScale2=\"&v;\"/>"), 0.97f);
}

// Texts shaped against the framework's XML parser read as no file at all, promptly.
TEST (WindowSettings, HostileTextsReadAsNoFile)
{
    for (const auto& c : hostileXmlCases ("TamselDelaySettings", R"(windowScale2="1.5")"))
    {
        ASSERT_TRUE (getSettingsFile().replaceWithData (c.text.data(), c.text.size()));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (loadWindowScale(), 0.97f) << c.name;
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0) << c.name; // a hang guard only
    }
}

// What the settings writer writes, the reader reads back: whatever scale a file gave (the file
// holding anything at all), and any float whatever, is saved in a form that gives it again, bit
// for bit.
TEST (WindowSettings, EverySavedScaleReadsBackAsSaved)
{
    const auto expectRoundTrip = [] (float scale, const std::string& from)
    {
        saveWindowScale (scale);
        const auto back = loadWindowScale();
        if (std::isnan (scale))
            EXPECT_TRUE (std::isnan (back)) << from;
        else
            EXPECT_EQ (std::memcmp (&back, &scale, sizeof (float)), 0) << scale << " read back as " << back << " from " << from;
    };

    RandomXml random (97);
    std::vector<std::string> texts;

    for (const auto* value : { "nan", "inf", "-inf", "1e999", "-1e999", "1e-320", "3.4028235e38", "1e39", "-0", "0x1p3", " 1.25 ", "" })
        texts.push_back (std::string ("<s windowScale2=\"") + value + "\"/>");

    for (int i = 0; i < 300; ++i)
        texts.push_back ("<" + random.pick (std::vector<std::string> { "s", "TamselDelaySettings" })
                         + random.attributes ({ "windowScale2", "x", "windowScale" }, 3, false) + "/>");

    for (const auto& text : texts)
        expectRoundTrip (loadFrom (juce::String::fromUTF8 (text.c_str())), text);

    for (int i = 0; i < 2000; ++i)
    {
        const auto bits = (juce::uint32) random.generator();
        float scale;
        std::memcpy (&scale, &bits, sizeof (float));
        expectRoundTrip (scale, "bits " + std::to_string (bits));
    }
}

// Well-formed files that once hung the framework's XML reader for ever (and with it the
// standalone application at every start) read, promptly, with their value.
TEST (WindowSettings, FilesThatOnceHungReadTheirValue)
{
    for (const auto& c : onceHangingXmlCases ("TamselDelaySettings", R"(windowScale2="1.5")"))
    {
        ASSERT_TRUE (getSettingsFile().replaceWithData (c.text.data(), c.text.size()));
        const HangGuard guard ("reading settings with " + c.name, std::chrono::seconds (30));
        EXPECT_EQ (loadWindowScale(), 1.5f) << c.name;
    }
}
