#include "common/FreshHome.h"
#include "common/HangGuard.h"
#include "common/HostileXml.h"
#include "common/OutsideText.h"
#include "common/Product.h"
#include "common/RandomXml.h"

#include "common/TrustedLinks.h"

#include <algorithm>
#include <optional>
#include <string>

namespace
{
using UpdateCacheTest = FreshHome;

const juce::String trustedUrl = juce::String ("https://") + makerHost + "/tamsel-delay";

TEST_F (UpdateCacheTest, TheFileLivesInTheProductsApplicationDataFolder)
{
    const auto expected = home.getChildFile (".config/Tamsel Delay/updates.xml");
    EXPECT_EQ (UpdateCheck::getUpdatesFile (productName), expected);
    EXPECT_TRUE (expected.getParentDirectory().isDirectory());
    EXPECT_EQ (UpdateCheck::getUpdatesFile (productName), expected);
    EXPECT_FALSE (expected.exists());
}

TEST_F (UpdateCacheTest, AMissingBrokenOrForeignFileReadsAsAFreshCache)
{
    using namespace std::string_literals;

    const std::optional<std::string> contents[] = {
        std::nullopt,
        ""s,
        "<updates latest=\"9.0\"><note></updates>"s,
        "not xml at all"s,
        "\xff\xfe\x00\x01<\x00u\x00\xff\xd8"s,
        "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"s,
        "<settings latest=\"9.0\" url=\"x\"/>"s,
        "<?xml version=\"1.0\"?><TamselDelaySettings windowScale2=\"1\"/>"s,
        // a document type: an external entity naming a device that never ends, and one that
        // expands itself until the stack runs out
        "<!DOCTYPE updates [<!ENTITY z SYSTEM \"/dev/zero\">]><updates latest=\"9.0\">&z;</updates>"s,
        "<!DOCTYPE updates [<!ENTITY a \"&a;\">]><updates latest=\"&a;\"/>"s,
        "<updates latest=\"9.0\" url=\"x\">\xf4"s,
    };

    for (const auto& content : contents)
    {
        cacheFile().deleteFile();

        if (content.has_value())
        {
            ASSERT_TRUE (cacheFile().replaceWithData (content->data(), content->size()));
        }

        const auto updates = UpdateCheck::loadUpdatesXml (productName);
        ASSERT_NE (updates, nullptr);
        EXPECT_EQ (updates->getTagName(), "updates") << (content.has_value() ? *content : "no file");
        EXPECT_EQ (updates->getNumAttributes(), 0);
        EXPECT_EQ (updates->getNumChildElements(), 0);
        EXPECT_FALSE (UpdateCheck::getCachedInfo ("1.1.5").has_value());

        // the next write replaces whatever was there
        updates->setAttribute ("dismissed", "1.2");
        UpdateCheck::writeUpdatesXml (*updates, productName);
        EXPECT_EQ (cacheText(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<updates dismissed=\"1.2\"/>\r\n");
    }
}

// Texts shaped against the framework's XML parser read as a fresh cache, promptly.
TEST_F (UpdateCacheTest, HostileTextsReadAsAFreshCache)
{
    const auto attributes = "latest=\"9.9.9\" url=\"" + trustedUrl.toStdString() + "\" lastCheck=\"1\"";

    for (const auto& c : hostileXmlCases ("updates", attributes))
    {
        ASSERT_TRUE (cacheFile().replaceWithData (c.text.data(), c.text.size()));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto updates = UpdateCheck::loadUpdatesXml (productName);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0) << c.name; // a hang guard only
        EXPECT_EQ (updates->toString(), juce::XmlElement ("updates").toString()) << c.name;
        EXPECT_FALSE (UpdateCheck::getCachedInfo ("1.1.5").has_value()) << c.name;
    }
}

// A cache this system wrote, whatever its values hold, reads back to the very same file.
TEST_F (UpdateCacheTest, AWrittenCacheReadsBackByteForByte)
{
    juce::XmlElement updates ("updates");
    updates.setAttribute ("latest", "1.2.0");
    updates.setAttribute ("url", trustedUrl + "?a=1&b=2");
    updates.setAttribute ("notes", juce::String::fromUTF8 ("\"Faster\" <knobs> & 'echoes'\r\n\t\xc3\xa9\xf0\x9f\x8e\xb5"));
    updates.setAttribute ("dismissed", "1.1.9");
    updates.setAttribute ("lastCheck", "1767225600000");
    UpdateCheck::writeUpdatesXml (updates, productName);
    const auto written = cacheText();

    UpdateCheck::writeUpdatesXml (*UpdateCheck::loadUpdatesXml (productName), productName);
    EXPECT_EQ (cacheText(), written);
    EXPECT_TRUE (UpdateCheck::loadUpdatesXml (productName)->isEquivalentTo (&updates, false));
}

TEST_F (UpdateCacheTest, ARewriteKeepsTheRootsCaseTheOrderAndEverythingForeign)
{
    writeCache ("<UPDATES notes=\"old\" mine=\"keep me\" latest=\"1.2\">\n  <note text=\"hand-written\"/>\n</UPDATES>");

    const auto updates = UpdateCheck::loadUpdatesXml (productName);
    EXPECT_EQ (updates->getTagName(), "UPDATES");
    updates->setAttribute ("latest", "1.3");
    updates->setAttribute ("lastCheck", "1767225600000");
    UpdateCheck::writeUpdatesXml (*updates, productName);

    EXPECT_EQ (cacheText(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<UPDATES notes=\"old\" mine=\"keep me\" latest=\"1.3\" lastCheck=\"1767225600000\">\r\n"
               "  <note text=\"hand-written\"/>\r\n"
               "</UPDATES>\r\n");
}

TEST_F (UpdateCacheTest, ACachedReleaseIsOfferedOnlyWhenNewerNotDismissedAndTrusted)
{
    struct Case
    {
        const char* latest;
        juce::String url;
        const char* dismissed; // nullptr: no attribute
        bool offered;
    };

    const Case cases[] = {
        { "1.2", trustedUrl, nullptr, true },
        { "1.1.6", trustedUrl, "", true },
        { "1.2", trustedUrl, "1.2.0", true },
        { "1.2", trustedUrl, "1.2", false },
        { "1.1.5", trustedUrl, nullptr, false },
        { "1.1.5.0", trustedUrl, nullptr, false },
        { "1.0.9", trustedUrl, nullptr, false },
        { "", trustedUrl, nullptr, false },
        { "1.2", "http://" + juce::String (makerHost) + "/tamsel-delay", nullptr, false },
        { "1.2", "https://evil.example/" + juce::String (makerHost), nullptr, false },
        { "1.2", "", nullptr, false },
    };

    for (const auto& c : cases)
    {
        juce::XmlElement updates ("updates");
        updates.setAttribute ("latest", c.latest);
        updates.setAttribute ("url", c.url);
        updates.setAttribute ("notes", "  Faster knobs.  ");

        if (c.dismissed != nullptr)
            updates.setAttribute ("dismissed", c.dismissed);

        UpdateCheck::writeUpdatesXml (updates, productName);
        const auto before = cacheText();
        const auto info = UpdateCheck::getCachedInfo ("1.1.5");

        ASSERT_EQ (info.has_value(), c.offered) << c.latest << " " << c.url << " dismissed " << (c.dismissed ? c.dismissed : "(none)");
        EXPECT_EQ (cacheText(), before);

        if (info.has_value())
        {
            EXPECT_EQ (info->version, c.latest);
            EXPECT_EQ (info->url, c.url);
            EXPECT_EQ (info->notes, "  Faster knobs.  "); // as stored
        }
    }
}

// What a cache holds, as its readers see it: the root's name and attributes in order, and every
// element below with its attributes. Text between elements is kept, but the parser joins and
// splits its pieces in its own way, and nothing reads it.
void writeElementsAndAttributes (juce::MemoryOutputStream& out, const juce::XmlElement& element)
{
    out << "<" << element.getTagName();
    for (int i = 0; i < element.getNumAttributes(); ++i)
        out << " " << element.getAttributeName (i) << "=" << juce::JSON::toString (element.getAttributeValue (i));
    out << ">";
    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            writeElementsAndAttributes (out, *child);
    out << "</>";
}

juce::String elementsAndAttributes (const juce::XmlElement& element)
{
    juce::MemoryOutputStream out;
    writeElementsAndAttributes (out, element);
    return out.toUTF8();
}

// What the cache's writers write, its reader reads back. For caches of any content that load, a
// write cycle as the checker and the dismissal make one (load, set an attribute of the checker,
// write) gives a file that loads to the very element that was written, foreign content and all;
// when the whole would not load again, the file keeps those of the checker's own attributes that
// let it load, with their values, and always the one just set, when that alone would load. The
// seeds are the shapes that the writer spells longer than they were read.
TEST_F (UpdateCacheTest, EveryWriteReadsBackAsWritten)
{
    using HostileXmlDetail::repeat;
    const std::vector<std::string> own { "lastCheck", "latest", "url", "notes", "dismissed" };
    const std::string open = "<updates latest=\"9.9.9\" url=\"" + trustedUrl.toStdString() + "\"";

    std::vector<std::string> texts {
        open + " notes=\"" + repeat ("\xc3\xa9", 40000) + "\"/>",
        open + " notes=\"" + repeat ("\x01", 4100) + "\"/>",
        open + " notes=\"" + repeat ("'", 100000) + "\"/>",
        open + " mine='" + repeat ("\"", OutsideXmlLimits::maxXmlBytes / 4) + "'/>",
        open + ">" + repeat ("<a/>", 999990) + "</updates>",
        open + " x=\"\xf4\x90\x80\x80\"/>", // no UTF-8: read as Windows-1252
    };

    RandomXml random (4101);
    const std::vector<std::string> names { "lastCheck", "latest", "url", "notes", "dismissed", "mine", "base64:b", "x" };

    for (int i = 0; i < 500; ++i)
    {
        std::string text = random.chance (50) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n" : "";
        const auto root = random.pick (std::vector<std::string> { "updates", "updates", "UPDATES" });
        text += "<" + root + random.attributes (names, random.below (names.size() + 1), random.chance (5)) + ">";
        for (auto children = random.below (4); children > 0; --children)
            text += random.filler() + random.element (names, 3);
        texts.push_back (text + random.filler() + "</" + root + ">");
    }

    for (const auto& text : texts)
    {
        ASSERT_TRUE (cacheFile().replaceWithData (text.data(), text.size()));
        const auto written = UpdateCheck::loadUpdatesXml (productName);
        const juce::String set (random.pick (own));
        written->setAttribute (set, juce::String::fromUTF8 (random.value ('"').c_str()));
        UpdateCheck::writeUpdatesXml (*written, productName);
        const auto back = UpdateCheck::loadUpdatesXml (productName);

        if (isSafeXmlText (written->toString()))
        {
            EXPECT_EQ (elementsAndAttributes (*back), elementsAndAttributes (*written)) << text.substr (0, 300);
        }
        else
        {
            EXPECT_EQ (back->getNumChildElements(), 0) << text.substr (0, 300);
            for (int i = 0; i < back->getNumAttributes(); ++i)
            {
                const auto name = back->getAttributeName (i);
                EXPECT_TRUE (std::find (own.begin(), own.end(), name.toStdString()) != own.end()) << name;
                EXPECT_EQ (back->getAttributeValue (i), written->getStringAttribute (name)) << name << " " << text.substr (0, 300);
            }

            juce::XmlElement alone ("updates");
            alone.setAttribute (set, written->getStringAttribute (set));
            EXPECT_EQ (back->hasAttribute (set), isSafeXmlText (alone.toString())) << set << " " << text.substr (0, 300);
        }

        // and writing what was read gives a file that reads the same again
        UpdateCheck::writeUpdatesXml (*back, productName);
        EXPECT_EQ (elementsAndAttributes (*UpdateCheck::loadUpdatesXml (productName)), elementsAndAttributes (*back)) << text.substr (0, 300);

        if (HasFailure())
            break;
    }
}
} // namespace

// Well-formed caches that once hung the framework's XML reader for ever (the page stayed a black
// box at every start) read, promptly, with their values.
TEST_F (UpdateCacheTest, CachesThatOnceHungReadTheirValues)
{
    for (const auto& c : onceHangingXmlCases ("updates", R"(latest="9.9.9" dismissed="1.2")"))
    {
        ASSERT_TRUE (cacheFile().replaceWithData (c.text.data(), c.text.size()));
        const HangGuard guard ("reading the update cache with " + c.name, std::chrono::seconds (30));
        const auto updates = UpdateCheck::loadUpdatesXml (productName);
        EXPECT_EQ (updates->getStringAttribute ("latest"), "9.9.9") << c.name;
        EXPECT_EQ (updates->getStringAttribute ("dismissed"), "1.2") << c.name;
    }
}
