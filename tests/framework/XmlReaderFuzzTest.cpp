#include "GrammarFuzz.h"
#include "common/HangGuard.h"
#include "common/HostileXml.h"

#include <gtest/gtest.h>

// The framework's XML reader reads every XML text this system takes from outside: a host's
// project, the settings and update cache files, the standalone application's own settings file.
// These tests build documents from the XML grammar with a fixed seed and hold the reader to
// three laws: it returns, it reads a document as the grammar says, and what it read, written
// again, reads back the same.

namespace
{
using namespace std::chrono_literals;

std::unique_ptr<juce::XmlElement> parseGuarded (const juce::String& text, const std::string& what)
{
    const HangGuard guard ("reading " + what, 30s);
    return juce::parseXML (text);
}

// Any character a value may hold: markup characters, white space, control characters, letters
// beyond ASCII and beyond the basic plane. A line end in text is only ever a line feed: the
// reader reads a lone carriage return there as one, as XML does.
juce::String randomCharacters (Rng& rng, int maxLength, bool forText)
{
    static constexpr juce::juce_wchar pool[] = { 'a', 'Z', '0', '9', ' ', '\t', '\n', '\r', '&', '<', '>', '"', '\'', ';', '#', '?', '!', '-', '[', ']', '=', '/', 0x1, 0x1f, 0x7f, 0xe9, 0x20ac, 0xfffd, 0x1f3b5, 0x10ffff };
    juce::String result;
    for (int i = below (rng, maxLength + 1); --i >= 0;)
    {
        const auto c = pool[below (rng, (int) std::size (pool))];
        if (! (forText && c == '\r'))
            result += juce::String::charToString (c);
    }
    return result;
}

juce::String randomName (Rng& rng)
{
    static const char* const names[] = { "TamselDelay", "PARAM", "a", "b_1", "x.y", "n-2", "ns:el", "_" };
    return names[below (rng, (int) std::size (names))];
}

// Markup in one of the ways the grammar allows, with the character left as it reads.
juce::String escaped (juce::juce_wchar c, Rng& rng, juce::juce_wchar quote)
{
    switch (c)
    {
        case '&':
            return below (rng, 2) == 0 ? "&amp;" : "&#38;";
        case '<':
            return below (rng, 2) == 0 ? "&lt;" : "&#x3C;";
        case '>':
            return below (rng, 2) == 0 ? "&gt;" : ">";
        case '"':
            return quote == '"' ? "&quot;" : "\"";
        case '\'':
            return quote == '\'' ? "&apos;" : "'";
        case '\r':
            return "&#13;";
        default:
            break;
    }

    // control characters and anything else, now and then as a numeric reference
    if (c < 0x20 || below (rng, 8) == 0)
        return below (rng, 2) == 0 ? "&#" + juce::String ((int) c) + ";" : "&#x" + juce::String::toHexString ((int) c) + ";";

    return juce::String::charToString (c);
}

juce::String escapedText (const juce::String& text, Rng& rng, juce::juce_wchar quote)
{
    juce::String result;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result += escaped (p.getAndAdvance(), rng, quote);
    return result;
}

// A document text from the grammar (declaration, document type, elements, attributes in either
// quote, text with references, CDATA sections, comments, processing instructions) and the
// element the reader must make of it. Comments and instructions are left out of the element;
// text around them joins into one text element; text of white space alone is dropped.
struct Generated
{
    juce::String text;
    std::unique_ptr<juce::XmlElement> expected;
};

struct Grammar
{
    Rng& rng;
    int maxDepth = 6;

    juce::String element (juce::XmlElement& into, int depth)
    {
        const auto name = randomName (rng);
        auto* e = into.createNewChildElement (name);
        juce::String text = "<" + name;

        for (int i = below (rng, 4); --i >= 0;)
        {
            const auto attribute = "a" + juce::String (below (rng, 3));
            const auto value = randomCharacters (rng, 12, false);
            if (e->hasAttribute (attribute))
                continue; // a repeated name is not well-formed
            e->setAttribute (attribute, value);
            const juce::juce_wchar quote = below (rng, 2) == 0 ? '"' : '\'';
            text << " " << attribute << (below (rng, 4) == 0 ? " = " : "=") << juce::String::charToString (quote)
                 << escapedText (value, rng, quote) << juce::String::charToString (quote);
        }

        const auto childCount = depth >= maxDepth ? 0 : below (rng, 5);
        if (childCount == 0 && below (rng, 2) == 0)
            return text + (below (rng, 2) == 0 ? "/>" : " />");

        text << ">";
        juce::String run; // text since the last element or CDATA section

        const auto endRun = [&]
        {
            if (run.containsNonWhitespaceChars())
                e->addTextElement (run);
            run.clear();
        };

        for (int i = 0; i < childCount; ++i)
        {
            switch (below (rng, 6))
            {
                case 0:
                case 1:
                    endRun();
                    text << element (*e, depth + 1);
                    break;
                case 2:
                {
                    const auto characters = randomCharacters (rng, 10, true);
                    run << characters;
                    text << escapedText (characters, rng, 0);
                    break;
                }
                case 3:
                {
                    endRun();
                    const auto characters = randomCharacters (rng, 10, true).replace ("]]>", "]>");
                    e->addTextElement (characters);
                    text << "<![CDATA[" << characters << "]]>";
                    break;
                }
                case 4:
                    text << "<!--" << randomCharacters (rng, 10, false).replace ("-", "") << "-->";
                    break;
                default:
                    text << "<?p" << (below (rng, 2) == 0 ? "" : " " + randomCharacters (rng, 10, false).replace ("?", "")) << "?>";
                    break;
            }
        }

        endRun();
        return text + "</" + name + (below (rng, 4) == 0 ? " >" : ">");
    }

    // wrapped: inside a chain of that many elements
    Generated document (int wrapped = 0)
    {
        juce::XmlElement holder ("holder");
        auto* parent = &holder;
        for (int i = 0; i < wrapped; ++i)
            parent = parent->createNewChildElement ("w");
        juce::String text;
        if (below (rng, 2) == 0)
            text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" << (below (rng, 2) == 0 ? "\r\n" : "");
        if (below (rng, 4) == 0)
            text << "<!DOCTYPE d [<!ENTITY e \"v\"> <!ELEMENT a ANY>]>\n";
        if (below (rng, 4) == 0)
            text << "<!-- saved -->\n";
        text << juce::String::repeatedString ("<w>", wrapped) << element (*parent, 0) << juce::String::repeatedString ("</w>", wrapped);
        return { text, std::make_unique<juce::XmlElement> (*holder.getFirstChildElement()) };
    }
};

const std::vector<const char*> xmlPieces { "<", ">", "&", ";", "<?", "?>", "<!--", "-->", "<![CDATA[", "]]>", "</", "/>", "\"", "'", "=", "&#x", "&#", "&amp", "<!DOCTYPE a [<!ENTITY e \"&e;&e;\">]>", "&e;", "<a>", "</a>", " " };

void removeText (juce::XmlElement& e)
{
    e.deleteAllTextElements();
    for (auto* child : e.getChildIterator())
        removeText (*child);
}

// What the reader made of any text, as this system's documents are (elements and attributes;
// the writer lays out text elements by rules of its own), written, reads back equal.
void expectWrittenFormReadsBack (const juce::XmlElement& read, const std::string& what)
{
    auto withoutText = read;
    removeText (withoutText);
    const auto written = withoutText.toString();
    const auto again = parseGuarded (written, what + ", written again");
    ASSERT_NE (again, nullptr) << what << "\n"
                               << written;
    EXPECT_TRUE (again->isEquivalentTo (&withoutText, false)) << what << "\n"
                                                              << written;
}
} // namespace

TEST (XmlReaderFuzz, GrammarDocumentsReadAsTheGrammarSaysAndRoundTrip)
{
    Rng rng (230008);

    for (int i = 0; i < 1500; ++i)
    {
        Grammar grammar { rng };
        const auto generated = grammar.document (i % 50 == 0 ? 200 : 0);
        const auto what = "document " + std::to_string (i);
        const auto read = parseGuarded (generated.text, what);

        ASSERT_NE (read, nullptr) << what << "\n"
                                  << generated.text;
        ASSERT_TRUE (read->isEquivalentTo (generated.expected.get(), false)) << what << "\n"
                                                                             << generated.text << "\nread as\n"
                                                                             << read->toString();
        expectWrittenFormReadsBack (*read, what);
    }
}

TEST (XmlReaderFuzz, DamagedDocumentsReturnAndWhatTheyReadRoundTrips)
{
    Rng rng (230018);
    int read = 0;

    for (int i = 0; i < 2000; ++i)
    {
        Grammar grammar { rng };
        const auto text = mutated (grammar.document().text, rng, xmlPieces);
        const auto what = "damaged document " + std::to_string (i);

        if (const auto element = parseGuarded (text, what))
        {
            ++read;
            expectWrittenFormReadsBack (*element, what + "\n" + text.toStdString());
        }
    }

    // the damage leaves some documents readable and makes others unreadable
    EXPECT_GT (read, 0);
    EXPECT_LT (read, 2000);
}

// The shapes that hung, crashed or exhausted the reader, and the hostile texts every reading path
// is tested with: each returns; the ones that are well-formed read with their attributes.
TEST (XmlReaderFuzz, ShapesThatOnceHungOrCrashedReturn)
{
    const auto attributes = R"(uiTint="0.5")";

    for (const auto& c : onceHangingXmlCases ("TamselDelay", attributes))
    {
        const auto read = parseGuarded (c.text, c.name);
        ASSERT_NE (read, nullptr) << c.name;
        EXPECT_EQ (read->getStringAttribute ("uiTint"), "0.5") << c.name;
        EXPECT_TRUE (read->getAllSubText().endsWith ("y")) << c.name;
    }

    const auto theStateThatHung = juce::String ("<TamselDelay><?p?>y</TamselDelay>");
    ASSERT_EQ (theStateThatHung.getNumBytesAsUTF8(), 33u);
    EXPECT_NE (parseGuarded (theStateThatHung, "the 33-byte state"), nullptr);

    for (const auto& c : hostileXmlCases ("TamselDelay", attributes))
    {
        // the text as the file readers decode it (UTF-16 by its byte-order mark); bytes that are
        // no UTF-8 never reach the reader as a String
        const auto isUtf16 = c.text.rfind ("\xff\xfe", 0) == 0 || c.text.rfind ("\xfe\xff", 0) == 0;
        if (! isUtf16 && ! juce::CharPointer_UTF8::isValidString (c.text.data(), (int) c.text.size()))
            continue;
        const auto text = juce::String::createStringFromData (c.text.data(), (int) c.text.size());
        if (const auto read = parseGuarded (text, c.name))
        {
            // nothing that a document type declares or names is read into the document
            EXPECT_FALSE (read->toString().contains ("lol")) << c.name;
            expectWrittenFormReadsBack (*read, c.name);
        }
    }

    // nesting within the bound still reads
    EXPECT_NE (parseGuarded (repeat ("<a>", 200) + repeat ("</a>", 200), "nesting 200 deep"), nullptr);
}
