#include "common/HostileXml.h"
#include "common/OutsideText.h"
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

    // an attribute value of the given length in bytes that holds count references, alone in an
    // element; at the limit, references times length is the most work allowed
    const auto value = [] (int count, int length)
    { return repeat ("&lt;", count) + repeat ("x", length - 4 * count); };
    const auto references = [&value] (int count, int length)
    { return juce::String ("<r x=\"" + value (count, length) + "\"/>"); };
    constexpr int count = 16384;
    constexpr int length = (int) (OutsideXmlLimits::maxAttributeWork / count);
    static_assert ((size_t) count * (size_t) length == OutsideXmlLimits::maxAttributeWork);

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
        { "a surrogate", "<r x=\"&#xD800;\"/>", false },
        { "an empty reference", "<r x=\"&#;\"/>", false },
        { "an upper-case X", "<r x=\"&#X41;\"/>", false },
        { "an entity in capitals", "<r x=\"&AMP;\"/>", false },
        { "nesting 64 deep", nested (64), true },
        { "nesting 65 deep", nested (65), false },
        { "1,024 names", "<r>" + distinctNames + "</r>", false }, // with "r", one too many
        { "1,023 names and the root", "<n0>" + distinctNames.fromFirstOccurrenceOf ("<n1/>", true, false) + "</n0>", true },
        { "references times length at the limit", references (count, length), true },
        { "references times length above the limit", references (count, length + 1), false },
        { "half of it in each of two attributes", "<r a=\"" + value (count / 2, length) + "\" b=\"" + value (count / 2, length) + "\"/>", true },
        { "the same work spread over two attributes", "<r a=\"" + value (count / 2, length) + "\" b=\"" + value (count / 2, length + 1) + "\"/>", false },
        { "the same work spread over two elements", "<r><a v=\"" + value (count / 2, length) + "\"/><a v=\"" + value (count / 2, length + 1) + "\"/></r>", false },
        { "an attribute given twice", "<r a=\"1\" a=\"2\"/>", false },
        { "a binary attribute beside its plain one", "<r base64:a=\"1.AA\" a=\"2\"/>", false },
        { "the same attribute in two elements", "<r a=\"1\"><r a=\"2\" base64:b=\"1.AA\"/></r>", true },
        { "1,024 names and every name this system writes", "<updates lastCheck=\"1\" latest=\"1\" url=\"1\" notes=\"1\" dismissed=\"1\"><TamselDelay uiTint=\"1\" uiScale=\"1\" uiNeg=\"1\"><PARAM id=\"1\" value=\"1\"/></TamselDelay><TamselDelaySettings windowScale2=\"1\"/>" + distinctNames + "</updates>", true },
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
    huge += juce::String::repeatedString (" ", (int) OutsideXmlLimits::maxXmlBytes);
    huge += "</r>";
    EXPECT_FALSE (isSafeXmlText (huge)) << "more than the size limit";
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

// Only well-formed UTF-8 goes to the framework as UTF-8: a form that the framework would decode
// to another character than the bytes show (an overlong one), or to one beyond Unicode, is no
// UTF-8, and a file of it is read as Windows-1252 instead.
TEST (OutsideXml, Utf8IsCheckedByTheStandardsRules)
{
    const struct
    {
        const char* name;
        std::string bytes;
        bool valid;
    } cases[] = {
        { "ASCII", "<r/>", true },
        { "two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5", true },
        { "the last character of Unicode", "\xf4\x8f\xbf\xbf", true },
        { "the first character beyond it", "\xf4\x90\x80\x80", false },
        { "a lead byte beyond U+13FFFF", "\xf5\x80\x80\x80", false },
        { "an overlong \"<\" in two bytes", "\xc0\xbc", false },
        { "an overlong \"<\" in three bytes", "\xe0\x80\xbc", false },
        { "an overlong zero in three bytes", "\xe0\x80\x80", false },
        { "an overlong character in four bytes", "\xf0\x8f\xbf\xbf", false },
        { "the first three-byte character", "\xe0\xa0\x80", true },
        { "the first four-byte character", "\xf0\x90\x80\x80", true },
        { "a surrogate", "\xed\xa0\x80", false },
        { "the last character before the surrogates", "\xed\x9f\xbf", true },
        { "a continuation byte alone", "\x80", false },
        { "cut short", "\xe2\x82", false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << c.name;

        // as a file: UTF-8 when valid, else one character per byte
        const auto text = textFromBytes (juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
        if (c.valid)
            EXPECT_EQ (std::string (text.toRawUTF8()), c.bytes) << c.name;
        else
            EXPECT_EQ (text.length(), (int) c.bytes.size()) << c.name;
    }
}
