#include "engine/TextFiles.h"
#include "common/HostileXml.h"
#include "engine/TamselAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
std::string repeat (const std::string& piece, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += piece;
    return result;
}

juce::String nested (int depth)
{
    return juce::String (repeat ("<a>", depth) + repeat ("</a>", depth));
}

// An element holding everything a value can hold: every ASCII character, line ends, letters
// beyond ASCII and beyond the basic plane, markup characters; in attributes and in text.
juce::XmlElement awkwardElement()
{
    juce::String everyCharacter;
    for (juce::juce_wchar c = 1; c < 0x80; ++c)
        everyCharacter += juce::String::charToString (c);
    everyCharacter += juce::String::fromUTF8 ("\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5 \xf4\x8f\xbf\xbf");

    juce::XmlElement root ("TamselDelay");
    root.setAttribute ("every", everyCharacter);
    root.setAttribute ("quotes", "say \"it's\" <here> & there\r\n");
    root.setAttribute ("empty", "");
    // The parser reads a lone carriage return in text as a line feed, as XML does.
    root.addTextElement (everyCharacter.removeCharacters ("\r"));
    auto* child = root.createNewChildElement ("PARAM");
    child->setAttribute ("id", "time");
    child->setAttribute ("value", 1234.5);

    // the deepest nesting and the most names that are allowed
    auto* level = &root;
    for (int depth = 2; depth <= 64; ++depth)
        level = level->createNewChildElement ("n" + juce::String (depth % 8));
    for (int i = 0; i < 1000; ++i)
        root.createNewChildElement ("name" + juce::String (i));

    return root;
}
} // namespace

// Whatever the framework's writer produces must still load, and load to the very same document.
TEST (OutsideXml, EverythingTheWriterProducesPassesAndRoundTrips)
{
    TamselAudioProcessor processor;
    processor.uiTint = 0.37f;
    processor.uiScale = 1.25f;
    processor.uiNeg = true;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto stateText = juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);

    const auto awkward = awkwardElement();
    using Format = juce::XmlElement::TextFormat;

    const struct
    {
        const char* name;
        juce::String text;
        Format format;
    } cases[] = {
        { "the processor's state", stateText, Format().singleLine() }, // as copyXmlToBinary writes it
        { "a file in the default format", awkward.toString(), Format() },
        { "a single line", awkward.toString (Format().singleLine()), Format().singleLine() },
        { "without a header", awkward.toString (Format().withoutHeader()), Format().withoutHeader() },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (isSafeXmlText (c.text)) << c.name;
        const auto xml = parseOutsideXml (c.text);
        ASSERT_NE (xml, nullptr) << c.name;
        EXPECT_EQ (xml->toString (c.format), c.text) << c.name;
    }

    TamselAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    EXPECT_EQ (again, state);
}

TEST (OutsideXml, LimitsFollowTheParsersWeakSpots)
{
    juce::String distinctNames;
    for (int i = 0; i < 1024; ++i)
        distinctNames << "<n" << i << "/>";

    // an attribute value of the given length in bytes that holds count references
    const auto references = [] (int count, int length)
    { return juce::String ("<r x=\"" + repeat ("&lt;", count) + repeat ("x", length - 4 * count) + "\"/>"); };

    const struct
    {
        const char* name;
        juce::String text;
        bool safe;
    } cases[] = {
        { "a plain element", "<r/>", true },
        { "comments and instructions around the root", "<?xml version=\"1.0\"?><!-- a --><?pi x?><r/><!-- after", true },
        { "a comment, CDATA and an instruction inside", "<r><!-- c --><![CDATA[<&]]><?pi?>text &amp; more</r>", true },
        { "what follows the root is never read", "<r/><!DOCTYPE x [<!ENTITY a \"&a;\">]>&a;", true },
        { "single quotes", "<r x='\"&apos;'/>", true },
        { "the five entities", "<r x=\"&amp;&lt;&gt;&quot;&apos;\">&amp;&lt;&gt;&quot;&apos;</r>", true },
        { "character 1 and the last in Unicode", "<r x=\"&#1;&#x10FFFF;&#1114111;\"/>", true },
        { "eight hexadecimal digits", "<r x=\"&#x0010ffff;\"/>", true },
        { "nine hexadecimal digits", "<r x=\"&#x00010ffff;\"/>", false },
        { "character 0", "<r x=\"&#0;\"/>", false },
        { "character 0x110000", "<r>&#1114112;</r>", false },
        { "an empty reference", "<r x=\"&#;\"/>", false },
        { "an upper-case X", "<r x=\"&#X41;\"/>", false },
        { "an entity in capitals", "<r x=\"&AMP;\"/>", false },
        { "nesting 64 deep", nested (64), true },
        { "nesting 65 deep", nested (65), false },
        { "1,024 names", "<r>" + distinctNames + "</r>", false }, // with "r", one too many
        { "1,023 names and the root", "<n0>" + distinctNames.fromFirstOccurrenceOf ("<n1/>", true, false) + "</n0>", true },
        { "references times length at the limit", references (4000, 16777), true }, // 2^26 - 864
        { "references times length above the limit", references (4000, 16778), false },
        { "a name followed by a letter beyond ASCII", juce::String::fromUTF8 ("<r\xc3\xa9/>"), false },
        { "white space after \"<\"", "< r/>", false },
        { "attributes without white space between them", "<r a=\"1\"b=\"2\"/>", false },
        { "an unquoted value", "<r a=1/>", false },
        { "no root", "<!-- only a comment -->", false },
        { "text before the root", "x<r/>", false },
        { "empty", "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isSafeXmlText (c.text), c.safe) << c.name;

    juce::String huge ("<r>");
    huge += juce::String::repeatedString (" ", 64 * 1024 * 1024);
    huge += "</r>";
    EXPECT_FALSE (isSafeXmlText (huge)) << "more than 64 MB";
}

// Every hostile text is refused by the guard itself, not only by the parser after it.
TEST (OutsideXml, RefusesEveryHostileText)
{
    for (const auto& c : hostileXmlCases ("TamselDelay", "uiTint=\"0.5\""))
    {
        const auto text = textFromBytes (juce::MemoryBlock (c.text.data(), c.text.size()));
        EXPECT_FALSE (isSafeXmlText (text)) << c.name;
        EXPECT_EQ (parseOutsideXml (text), nullptr) << c.name;
    }
}
