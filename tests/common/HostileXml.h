#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// Texts that a damaged disk or an attacker could put where this system reads XML: a host's
// project, the settings file, the update cache. Each one is built against the framework's XML
// parser as it works: it reads a document type and expands entities by recursion, re-reads an
// entity that expands to markup as elements, recurses once per level of nesting, puts every name
// into a global sorted pool, grows an attribute's value by exact copies, and trusts the text's
// terminator in a numeric reference. Every text carries the root and attributes that a reader
// would take if it got past the damage, so "nothing changed" proves that it was refused.

struct HostileXml
{
    std::string name;
    std::string text; // bytes, possibly with zero bytes or another encoding
};

namespace HostileXmlDetail
{
inline std::string repeat (const std::string& piece, size_t count)
{
    std::string result;
    result.reserve (piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        result += piece;
    return result;
}

// UTF-16 of an ASCII text, with the byte-order mark of its byte order in front.
inline std::string utf16 (const std::string& ascii, bool bigEndian)
{
    std::string result = bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (const auto c : ascii)
    {
        result += bigEndian ? '\0' : c;
        result += bigEndian ? c : '\0';
    }
    return result;
}
} // namespace HostileXmlDetail

// The framework's binary XML block (as AudioProcessor::copyXmlToBinary writes one) around any
// bytes: magic, length, the bytes, a zero byte.
inline juce::MemoryBlock binaryXmlAround (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// root: the tag that the reader accepts; attributes: what it would read from the root, e.g.
// R"(uiTint="0.5")".
inline std::vector<HostileXml> hostileXmlCases (const std::string& root, const std::string& attributes)
{
    using HostileXmlDetail::repeat;
    const auto open = "<" + root + " " + attributes + ">";
    const auto close = "</" + root + ">";
    const auto empty = "<" + root + " " + attributes + "/>";
    const auto declaration = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");
    const auto selfReferring = "<!DOCTYPE " + root + " [<!ENTITY a \"x&a;\">]>" + open + "&a;" + close;

    std::string distinctNames;
    for (int i = 0; i < 200000; ++i)
        distinctNames += "<n" + std::to_string (i) + "/>";

    std::string laughs = "<!DOCTYPE " + root + " [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 10; ++i)
        laughs += "<!ENTITY l" + std::to_string (i) + " \"" + repeat ("&l" + std::to_string (i - 1) + ";", 10) + "\">";
    laughs += "]>" + open + "&l10;" + close;

    return {
        { "an entity that refers to itself", declaration + selfReferring },
        { "two entities that refer to each other",
          "<!DOCTYPE " + root + " [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><" + root + " " + attributes + " x=\"&a;\"/>" },
        { "an entity that expands to markup holding itself",
          "<!DOCTYPE " + root + " [<!ENTITY e \"<" + root + ">&e;</" + root + ">\">]>" + open + "&e;" + close },
        { "a billion laughs", laughs },
        { "an external entity naming a device", "<!DOCTYPE " + root + " [<!ENTITY z SYSTEM \"/dev/zero\">]>" + open + "&z;" + close },
        { "an external document type", "<!DOCTYPE " + root + " SYSTEM \"/dev/zero\">" + open + "&z;" + close },
        { "a parameter entity naming a device", "<!DOCTYPE " + root + " [<!ENTITY % p SYSTEM \"/dev/zero\"> %p;]>" + empty },
        { "a document type after a comment", "<!-- saved -->" + selfReferring },
        { "a document type in lower case", "<!doctype " + root + " [<!ENTITY v \"1\">]>" + open + "&v;" + close },
        { "a declaration inside the root", open + "<!ENTITY a \"&a;\">" + close },
        { "an undeclared entity", "<" + root + " " + attributes + " x=\"&undeclared;\"/>" },
        { "an entity reference without its semicolon", "<" + root + " " + attributes + " x=\"&amp\"/>" },
        { "a character reference to zero", "<" + root + " " + attributes + " x=\"&#0;\"/>" },
        { "a character reference beyond Unicode", "<" + root + " " + attributes + " x=\"&#x110000;\"/>" },
        { "a character reference of many digits", "<" + root + " " + attributes + " x=\"&#99999999999999;\"/>" },
        { "a hexadecimal reference cut off at the end", "<" + root + " " + attributes + " x=\"&#x" },
        { "nesting 10,000 deep", open + repeat ("<a>", 10000) + repeat ("</a>", 10000) + close },
        { "nesting 100,000 deep, never closed", open + repeat ("<a>", 100000) },
        { "nesting 300,000 deep", open + repeat ("<a>", 300000) + repeat ("</a>", 300000) + close },
        { "a closing tag without its end under 10,000 levels", open + repeat ("<a>", 10000) + "</a" },
        { "1,000,000 ampersands without a semicolon", open + repeat ("&", 1000000) + close },
        { "1,100,000 attributes", "<" + root + " " + attributes + repeat (" a=\"1\"", 1100000) + "/>" },
        { "1,100,000 elements", open + repeat ("<a/>", 1100000) + close },
        { "200,000 distinct names", open + distinctNames + close },
        { "an attribute of 1,000,000 references", "<" + root + " " + attributes + " x=\"" + repeat ("&amp;", 1000000) + "\"/>" },
        { "an unterminated CDATA section", open + "<![CDATA[" + repeat ("x", 1000) },
        { "an unterminated comment", open + "<!--" + repeat ("x", 1000) },
        { "an unterminated processing instruction", "<?xml version=\"1.0\"" + empty },
        { "a closing tag without its end", open + "<a></a" },
        { "a zero byte inside the root", open + std::string (1, '\0') + close },
        { "cut inside an attribute", "<" + root + " " + attributes + " x=\"cut" },
        { "a UTF-8 byte-order mark before a document type", "\xef\xbb\xbf" + selfReferring },
        { "UTF-16 little-endian with a document type", HostileXmlDetail::utf16 (selfReferring, false) },
        { "UTF-16 big-endian with a document type", HostileXmlDetail::utf16 (selfReferring, true) },
    };
}

// Well-formed texts that once hung the framework's XML parser for ever: a processing instruction
// inside an element followed by text. Each must load, promptly, with the root's attributes.
inline std::vector<HostileXml> onceHangingXmlCases (const std::string& root, const std::string& attributes)
{
    const auto open = "<" + root + " " + attributes + ">";
    const auto close = "</" + root + ">";

    return {
        { "an instruction followed by text", open + "<?p?>y" + close },
        { "text, an instruction and more text", open + "x<?p?>y" + close },
        { "a comment and an instruction before text", open + "<!--c--><?p?> y" + close },
        { "an instruction of 1 MB before text", open + "<?p " + std::string (1 << 20, 'x') + "?>y" + close },
    };
}
