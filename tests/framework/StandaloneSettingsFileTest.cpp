#include "GrammarFuzz.h"
#include "common/HangGuard.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

// The standalone application's own settings file (~/.config/Tamsel Delay.settings, the audio
// set-up and the effect's state) is read by the framework's PropertiesFile when the application
// starts, with no check of ours in front: whatever is in that file reaches the XML reader from
// the file itself, which once followed a document type to any file or device it named. A bad
// file must cost the application its settings, never its start.

TEST (StandaloneSettingsFile, HostileContentsLoadPromptlyWithoutReadingElsewhere)
{
    struct Case
    {
        std::string name, contents;
        juce::String expectedValue; // of "k" once loaded; empty when the file does not read
    };

    const std::string value = R"(<VALUE name="k" val="v"/>)";
    const std::string open = "<PROPERTIES>" + value;
    const std::string close = "</PROPERTIES>";

    const Case cases[] = {
        { "an instruction followed by text", open + "<?p?>y" + close, "v" },
        { "an entity that refers to itself", R"(<!DOCTYPE PROPERTIES [<!ENTITY a "x&a;">]>)" + open + "<x>&a;</x>" + close, "v" },
        { "an external entity naming /dev/zero", R"(<!DOCTYPE PROPERTIES [<!ENTITY z SYSTEM "/dev/zero">]><PROPERTIES><VALUE name="k" val="v&z;"/></PROPERTIES>)", "vz" },
        { "an external document type naming /dev/zero", R"(<!DOCTYPE PROPERTIES SYSTEM "/dev/zero">)" + open + "<x>&z;</x>" + close, "v" },
        { "a parameter entity naming /dev/zero", R"(<!DOCTYPE PROPERTIES [<!ENTITY % p SYSTEM "/dev/zero"> %p;]>)" + open + "<x>&p;</x>" + close, "v" },
        { "nesting 300,000 deep", open + repeat ("<a>", 300000) + repeat ("</a>", 300000) + close, "" },
        { "a hexadecimal reference cut off at the end", open + R"(<VALUE name="j" val="&#x)", "" },
        { "a lead byte as the last byte", open + "\xf1", "" },
        { "1,000,000 ampersands without a semicolon", open + repeat ("&", 1000000) + close, "" },
    };

    const auto file = juce::File::createTempFile (".settings");
    juce::PropertiesFile::Options options;
    options.applicationName = "Tamsel Delay";
    options.filenameSuffix = ".settings";

    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithData (c.contents.data(), c.contents.size()));
        const HangGuard guard ("reading the settings file with " + c.name, std::chrono::seconds (30));
        const juce::PropertiesFile settings (file, options);
        EXPECT_EQ (settings.getValue ("k"), c.expectedValue) << c.name;
    }

    file.deleteFile();
}

TEST (StandaloneSettingsFile, ReadsNoMoreThanASettingsFileCanHold)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tamsel Delay";
    options.filenameSuffix = ".settings";
    const auto folder = juce::File::createTempFile ("settings-limits");
    ASSERT_TRUE (folder.createDirectory());

    const auto load = [&] (const juce::File& file, const juce::String& name)
    {
        const HangGuard guard ("reading the settings file " + name.toStdString(), std::chrono::seconds (30));
        return std::make_unique<juce::PropertiesFile> (file, options);
    };

    // a device that never ends: nothing is read, and the start goes on
    const auto link = folder.getChildFile ("zero.settings");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (link, true));
    EXPECT_FALSE (load (link, "linked to /dev/zero")->isValidFile());

    // the largest file the application can write reads; a longer one is not read at all
    const auto xmlOfSize = [] (size_t size)
    {
        const std::string head = R"(<PROPERTIES><VALUE name="k" val="v"/><VALUE name="big" val=")", tail = R"("/></PROPERTIES>)";
        return head + std::string (size - head.size() - tail.size(), 'x') + tail;
    };
    const auto big = folder.getChildFile ("big.settings");
    for (const auto& [size, reads] : { std::pair { size_t { 40 } << 20, true }, std::pair { (size_t { 40 } << 20) + 1, false } })
    {
        const auto text = xmlOfSize (size);
        ASSERT_TRUE (big.replaceWithData (text.data(), text.size()));
        EXPECT_EQ (load (big, std::to_string (size) + " bytes long")->getValue ("k"), reads ? "v" : "") << size;
    }

    // markup that would cost seconds to parse (a million empty elements) is not parsed at all
    const auto elements = folder.getChildFile ("elements.settings");
    std::string flood = R"(<PROPERTIES><VALUE name="k" val="v"/>)";
    for (int i = 0; i < 1000000; ++i)
        flood += "<a/>";
    flood += "</PROPERTIES>";
    ASSERT_TRUE (elements.replaceWithData (flood.data(), flood.size()));
    EXPECT_EQ (load (elements, "of a million elements")->getValue ("k"), "");

    // many values, compressed the way the framework writes them: the first 1,000 are read
    const auto many = folder.getChildFile ("many.settings");
    {
        juce::FileOutputStream out (many);
        ASSERT_TRUE (out.openedOk());
        out.writeInt ((int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'));
        juce::GZIPCompressorOutputStream zipped (out);
        zipped.writeInt (200000);
        for (int i = 0; i < 200000; ++i)
        {
            zipped.writeString ("key" + juce::String (i));
            zipped.writeString ("value");
        }
    }
    const auto settings = load (many, "of 200,000 values");
    EXPECT_EQ (settings->getValue ("key999"), "value");
    EXPECT_EQ (settings->getValue ("key1000"), "");

    folder.deleteRecursively();
}
