#include "GrammarFuzz.h"
#include "common/HangGuard.h"

#include <gtest/gtest.h>

// The framework's JSON reader reads every preset file and import, and every event the page
// sends. These tests build values and texts from the JSON grammar (objects, arrays, strings in
// either quote with every escape, numbers, words, nesting) with a fixed seed and hold the reader
// to three laws: it returns, it reads a text as the grammar says, and what it read, written
// again, reads back the same.

namespace
{
using namespace std::chrono_literals;

juce::var parseGuarded (const juce::String& text, const std::string& what)
{
    const HangGuard guard ("reading " + what, 30s);
    return juce::JSON::parse (text);
}

juce::String written (const juce::var& value)
{
    return juce::JSON::toString (value);
}

juce::String randomCharacters (Rng& rng, int maxLength)
{
    static constexpr juce::juce_wchar pool[] = { 'a', 'Z', '0', ' ', '\t', '\n', '\r', '\b', '\f', 0x1, 0x1f, 0x7f, '"', '\'', '\\', '/', '{', '[', ']', '}', ',', ':', 0xe9, 0x20ac, 0xfffd, 0x1f3b5, 0x10ffff };
    juce::String result;
    for (int i = below (rng, maxLength + 1); --i >= 0;)
        result += juce::String::charToString (pool[below (rng, (int) std::size (pool))]);
    return result;
}

// A string in the given quote, every character written in one of the ways the reader takes.
juce::String quoted (const juce::String& s, Rng& rng, juce::juce_wchar quote)
{
    juce::String result = juce::String::charToString (quote);
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const auto escapeAnyway = below (rng, 6) == 0;

        if (c == quote || c == '\\' || c < 0x20 || escapeAnyway)
        {
            switch (c)
            {
                case '\n':
                    result << "\\n";
                    continue;
                case '\t':
                    result << "\\t";
                    continue;
                case '\\':
                case '"':
                case '\'':
                case '/':
                    result << "\\" << juce::String::charToString (c);
                    continue;
                default:
                    break;
            }

            // \u, as a surrogate pair beyond the basic plane
            juce::CharPointer_UTF16::CharType units[2] = {};
            juce::CharPointer_UTF16 utf16 (units);
            utf16.write (c);
            for (const auto unit : units)
                if (unit != 0)
                    result << "\\u" << juce::String::toHexString ((int) (juce::uint16) unit).paddedLeft ('0', 4);
            continue;
        }

        result += juce::String::charToString (c);
    }
    return result + juce::String::charToString (quote);
}

juce::String space (Rng& rng)
{
    static const char* const spaces[] = { "", "", " ", "\n  ", "\t", "\r\n" };
    return spaces[below (rng, (int) std::size (spaces))];
}

// A text from the grammar and the value the reader must make of it.
struct Generated
{
    juce::String text;
    juce::var expected;
};

struct Grammar
{
    Rng& rng;
    int maxDepth = 5;

    Generated value (int depth)
    {
        switch (depth >= maxDepth ? 2 + below (rng, 4) : below (rng, 6))
        {
            case 0:
                return object (depth);
            case 1:
                return array (depth);
            case 2:
            {
                const auto s = randomCharacters (rng, 12);
                return { quoted (s, rng, below (rng, 3) == 0 ? '\'' : '"'), s };
            }
            case 3:
            {
                // integers of 32 and 64 bits, and numbers of eighths, which a double holds exactly
                switch (below (rng, 3))
                {
                    case 0:
                    {
                        const auto n = (int) (rng() >> 1) * (below (rng, 2) == 0 ? 1 : -1);
                        return { juce::String (n), n };
                    }
                    case 1:
                    {
                        const auto n = (juce::int64) (((juce::uint64) rng() << 31) ^ rng()) * (below (rng, 2) == 0 ? 1 : -1);
                        return { juce::String (n), n };
                    }
                    default:
                    {
                        const auto eighths = (int) (rng() % 80000) - 40000;
                        const auto d = eighths / 8.0;
                        const auto text = below (rng, 2) == 0 ? juce::String (d, 3) : juce::String (eighths * 125) + "e-3";
                        return { text, d };
                    }
                }
            }
            case 4:
                return below (rng, 2) == 0 ? Generated { "true", true } : Generated { "false", false };
            default:
                return { "null", juce::var() };
        }
    }

    Generated object (int depth)
    {
        auto* o = new juce::DynamicObject();
        juce::var result (o);
        juce::String text = "{" + space (rng);

        for (int i = 0, n = below (rng, 5); i < n; ++i)
        {
            // a repeated name keeps its first place and takes the last value
            const auto name = below (rng, 4) == 0 ? juce::String ("k") : randomCharacters (rng, 6) + "k";
            auto member = value (depth + 1);
            o->setProperty (name, member.expected);
            text << (i > 0 ? "," + space (rng) : "") << quoted (name, rng, '"') << space (rng) << ":" << space (rng) << member.text;
        }

        return { text + space (rng) + "}", result };
    }

    Generated array (int depth)
    {
        juce::var result (juce::Array<juce::var> {});
        juce::String text = "[" + space (rng);

        for (int i = 0, n = below (rng, 5); i < n; ++i)
        {
            auto element = value (depth + 1);
            result.append (element.expected);
            text << (i > 0 ? "," + space (rng) : "") << element.text;
        }

        return { text + space (rng) + "]", result };
    }

    // what JSON::parse reads at the top: an object or an array, optionally wrapped in a chain
    Generated document (int wrapped = 0)
    {
        auto generated = below (rng, 2) == 0 ? object (0) : array (0);
        for (int i = 0; i < wrapped; ++i)
            generated = { "[" + generated.text + "]", juce::var (juce::Array<juce::var> { generated.expected }) };
        return generated;
    }
};

const std::vector<const char*> jsonPieces { "{", "}", "[", "]", ",", ":", "\"", "'", "\\", "\\u", "\\ud800", "\\udc00", "-", "1e", ".", "tru", "nul", "[[[[[[[[", "{\"a\":" };

void expectWrittenFormReadsBack (const juce::var& read, const std::string& what)
{
    const auto text = written (read);
    EXPECT_EQ (written (parseGuarded (text, what + ", written again")), text) << what;
}

} // namespace

TEST (JsonReaderFuzz, GrammarTextsReadAsTheGrammarSaysAndRoundTrip)
{
    Rng rng (230009);

    for (int i = 0; i < 1000; ++i)
    {
        Grammar grammar { rng };
        const auto generated = grammar.document (i % 50 == 0 ? 200 : 0);
        const auto what = "text " + std::to_string (i);
        const auto read = parseGuarded (generated.text, what);

        ASSERT_EQ (written (read), written (generated.expected)) << what << "\n"
                                                                 << generated.text;
        expectWrittenFormReadsBack (read, what);
        expectWrittenFormReadsBack (generated.expected, what + ", built in memory");
    }
}

TEST (JsonReaderFuzz, DamagedTextsReturnAndWhatTheyReadRoundTrips)
{
    Rng rng (230019);
    int read = 0;

    for (int i = 0; i < 1500; ++i)
    {
        Grammar grammar { rng };
        const auto text = mutated (grammar.document().text, rng, jsonPieces);
        const auto what = "damaged text " + std::to_string (i) + "\n" + text.toStdString();
        const auto value = parseGuarded (text, what);

        if (value.isObject() || value.isArray())
        {
            ++read;
            expectWrittenFormReadsBack (value, what);
        }
    }

    // the damage leaves some texts readable and makes others unreadable
    EXPECT_GT (read, 0);
    EXPECT_LT (read, 1500);
}

// The shapes that crashed the reader or cost it seconds: each returns; nesting beyond the
// bound is refused, many members read.
TEST (JsonReaderFuzz, ShapesThatOnceCrashedOrCostSecondsReturn)
{
    struct Case
    {
        std::string name, text;
        bool reads;
    };

    // 131,071 distinct names of up to three characters, each with a value: 1 MB
    std::string manyNames = "{";
    for (int i = 0; i < 131071; ++i)
    {
        static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string name;
        for (int n = i; name.empty() || n > 0; n /= 62)
            name += digits[n % 62];
        manyNames += (i > 0 ? ",\"" : "\"") + name + "\":0";
    }
    manyNames += "}";
    ASSERT_LE (manyNames.size(), (size_t) 1 << 20);

    const Case cases[] = {
        { "a single-quoted quote before 100,000 brackets", R"({"a":['"',)" + repeat ("[", 100000), false },
        { "300,000 brackets, closed", repeat ("[", 300000) + repeat ("]", 300000), false },
        { "100,000 nested objects", repeat ("{\"a\":", 100000) + "1" + repeat ("}", 100000), false },
        { "100,000 brackets inside a single-quoted string", std::string ("['") + repeat ("[", 100000) + "']", true },
        { "nesting 200 deep", repeat ("[", 200) + repeat ("]", 200), true },
        { "131,071 distinct names", manyNames, true },
        { "100,000 repeats of one name", std::string ("{") + repeat ("\"a\":[1],", 99999) + "\"a\":2}", true },
        { "a lone high surrogate", R"(["\ud800"])", false },
        { "a lone low surrogate", R"(["\udc00x"])", false },
        { "an escape cut off at the end", R"(["\u12)", false },
        { "a string cut off at the end", R"(['abc)", false },
    };

    for (const auto& c : cases)
    {
        const auto read = parseGuarded (c.text, c.name);
        EXPECT_EQ (read.isObject() || read.isArray(), c.reads) << c.name;
        if (c.reads)
            expectWrittenFormReadsBack (read, c.name);
    }

    EXPECT_EQ (parseGuarded (manyNames, "many names").getDynamicObject()->getProperties().size(), 131071);
    EXPECT_EQ (written (parseGuarded (R"({"a":1,"b":2,"a":3})", "a repeated name")), written (parseGuarded (R"({"a":3,"b":2})", "its last value")));
}
