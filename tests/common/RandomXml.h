#pragma once

#include <juce_core/juce_core.h>

#include <random>
#include <string>
#include <vector>

// Random XML documents of every shape that this system's readers take, for round-trip properties:
// attribute values of plain text, markup characters raw and as references, control characters,
// characters beyond ASCII as UTF-8 and as references (up to U+10FFFF), binary values; repeated and
// foreign attributes, nested foreign elements, text, comments, CDATA and processing instructions
// between them, either quote, any spacing. Some of them are refused by the readers, which is part
// of what the properties look at.
class RandomXml
{
public:
    explicit RandomXml (unsigned seed)
        : generator (seed)
    {
    }

    size_t below (size_t n) { return n == 0 ? 0 : (size_t) (generator() % n); }
    bool chance (int percent) { return (int) below (100) < percent; }

    template <typename T>
    const T& pick (const std::vector<T>& items)
    {
        return items[below (items.size())];
    }

    // A value as it stands between quotes: raw text and references, never the quote itself.
    std::string value (char quote, size_t maxPieces = 12)
    {
        std::string result;

        for (auto pieces = below (maxPieces + 1); pieces > 0; --pieces)
        {
            switch (below (10))
            {
                case 0:
                    result += pick (std::vector<std::string> { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" });
                    break;
                case 1:
                    result += "&#" + std::to_string (codePoint()) + ";";
                    break;
                case 2:
                    result += "&#x" + juce::String::toHexString ((int) codePoint()).toStdString() + ";";
                    break;
                case 3:
                    result += juce::String::charToString ((juce::juce_wchar) codePoint()).toStdString();
                    break;
                case 4:
                    result += std::string (1, (char) (1 + below (31)));
                    break; // a control character, raw
                case 5:
                    result += std::string (1 + below (3), quote == '"' ? '\'' : '"');
                    break;
                case 6:
                    result += pick (std::vector<std::string> { "<", ">", "\r\n", "\t", " ", "\\", "]]>" });
                    break;
                case 7:
                    result += number();
                    break;
                default:
                    result += std::string (1 + below (8), (char) ('a' + below (26)));
                    break;
            }
        }

        return result;
    }

    // A text that reads as a number, or almost.
    std::string number()
    {
        return pick (std::vector<std::string> { "0", "0.37", "-1", "1.5", "2", "1e5", "-0", "nan", "NaN", "inf", "-inf", "1e999", "1e-320", "abc", "", " 1.25 ", "0x10", "true", "1", "250", "99999999999" });
    }

    // A code point from 1 to U+10FFFF, mostly outside ASCII.
    juce::uint32 codePoint()
    {
        switch (below (5))
        {
            case 0:
                return (juce::uint32) (1 + below (0x7f));
            case 1:
                return (juce::uint32) (0x80 + below (0x780));
            case 2:
                return (juce::uint32) (0x800 + below (0xf800));
            case 3:
                return (juce::uint32) (0xfff0 + below (0x20));
            default:
                return (juce::uint32) (0x10000 + below (0x100000));
        }
    }

    // A binary value as the framework's value tree writes one ("size.base64"), or something that
    // only looks like one.
    std::string binary()
    {
        juce::MemoryBlock block (below (40));
        for (size_t i = 0; i < block.getSize(); ++i)
            block[i] = (char) generator();
        const auto text = block.toBase64Encoding().toStdString();
        return chance (80) ? text : text + "!";
    }

    std::string space()
    {
        return pick (std::vector<std::string> { " ", " ", "  ", "\n", "\r\n  ", "\t" });
    }

    // One attribute, with the space before it.
    std::string attribute (const std::string& name)
    {
        const auto quote = chance (70) ? '"' : '\'';
        const auto isBinary = name.rfind ("base64:", 0) == 0;
        return space() + name + (chance (10) ? " = " : "=") + quote + (isBinary ? binary() : chance (30) ? number()
                                                                                                         : value (quote))
               + quote;
    }

    // Attributes from the names, each at most once unless repeats are wanted.
    std::string attributes (std::vector<std::string> names, size_t count, bool mayRepeat)
    {
        std::string result;

        for (size_t i = 0; i < count && ! names.empty(); ++i)
        {
            const auto index = below (names.size());
            result += attribute (names[index]);

            if (! mayRepeat)
                names.erase (names.begin() + (std::ptrdiff_t) index);
        }

        return result;
    }

    // Something between elements that a reader skips or keeps as text.
    std::string filler()
    {
        switch (below (6))
        {
            case 0:
                return "<!-- c" + std::string (below (3), '-') + " -->";
            case 1:
                return "<![CDATA[" + value ('"', 3) + "]]>";
            case 2:
                return space();
            case 3:
                return "text " + std::string (1, (char) ('a' + below (26)));
            case 4:
                return "&amp;&#233;";
            default:
                return "";
        }
    }

    // A foreign element, nested at most depth more levels.
    std::string element (const std::vector<std::string>& names, int depth)
    {
        const auto tag = pick (std::vector<std::string> { "x", "Foo", "a.b-c_d", "PARAM", "n:s" });
        auto result = "<" + tag + attributes (names, below (4), false);

        if (depth <= 0 || chance (40))
            return result + (chance (50) ? "/>" : "></" + tag + ">");

        result += ">";
        for (auto children = below (4); children > 0; --children)
            result += filler() + element (names, depth - 1);
        return result + filler() + "</" + tag + ">";
    }

    std::mt19937 generator;
};
