/*
 * Times juce::parseXML, juce::JSON::parse and the loading of a juce::PropertiesFile on inputs
 * built in memory. main builds each input with repeat and shortName and hands it to one of three
 * lambdas, each of which passes measure a parse function that returns whether the reader produced
 * something. measure converts the text once, runs that function three times, keeps the fastest
 * time and the last result, and prints one line. The settings lambda writes its bytes to a
 * temporary file first, and its parse function ignores the string and loads that file instead.
 */
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

// The framework's XML and JSON readers on the worst shapes we know, from the 33-byte state that
// once hung them to 64 MB (the largest XML file this system reads) and 1 MB (the largest preset):
// the time each parse takes on the calling thread, the best of three, and whether it read.

namespace
{
// Joins count copies of piece, so repeat ("<a>", 2) gives "<a><a>" and a count of zero gives an
// empty string.
std::string repeat (const std::string& piece, size_t count)
{
    std::string result;
    // Reserving the full length up front keeps appending many megabytes from reallocating over and
    // over, so building the input stays cheap.
    result.reserve (piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        result += piece;
    return result;
}

// names of up to three characters from 62 letters and digits
std::string shortName (int i)
{
    static const char letters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name;
    // Writes i in base 62, least significant digit first. The empty() test makes 0 give "0", and
    // 62 gives "01". The 131,071 keys below all fit in three characters because 62 cubed is
    // 238,328.
    for (int n = i; name.empty() || n > 0; n /= 62)
        name += letters[n % 62];
    return name;
}

void measure (const char* reader, const std::string& shape, const std::string& text, const std::function<bool (const juce::String&)>& parse)
{
    // The conversion to juce::String happens before the clock starts, so only the parse is timed.
    const auto input = juce::String::fromUTF8 (text.data(), (int) text.size());
    auto best = 1.0e9;
    auto read = false;

    for (int run = 0; run < 3; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        // All three runs parse the same input, so the result kept from the last run stands for
        // each of them.
        read = parse (input);
        best = std::min (best, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    std::printf ("%-5s %-56s %10zu B %9.1f ms  %s\n", reader, shape.c_str(), text.size(), best, read ? "read" : "refused");
}
} // namespace

int main()
{
    const auto xml = [] (const std::string& shape, const std::string& text)
    { measure ("xml", shape, text, [] (const juce::String& s)
               { return juce::parseXML (s) != nullptr; }); };
    const auto json = [] (const std::string& shape, const std::string& text)
    {
        measure ("json", shape, text, [] (const juce::String& s)
                 {
                     // A failed parse, or a bare number or string at the top, counts as refused;
                     // only an object or an array counts as read.
                     const auto value = juce::JSON::parse (s);
                     return value.isObject() || value.isArray(); });
    };
    // the standalone application's own settings file, read by the framework at start
    const auto settingsFile = juce::File::createTempFile (".settings");
    const auto settings = [&settingsFile] (const std::string& shape, const std::string& bytes)
    {
        settingsFile.replaceWithData (bytes.data(), bytes.size());
        // The converted string goes unused here. The timed work is opening the file written just
        // above and reading it, and the file counts as read only when at least one property came
        // out of it.
        measure ("props", shape, bytes, [&settingsFile] (const juce::String&)
                 {
                     juce::PropertiesFile::Options options;
                     options.applicationName = "bench";
                     return juce::PropertiesFile (settingsFile, options).getAllProperties().size() > 0; });
    };

    const std::string open = "<TamselDelay uiTint=\"0.5\">";
    const std::string close = "</TamselDelay>";
    const size_t megabyte = 1 << 20;
    // 64 MiB, 67,108,864 bytes, so xmlLimit / 5 below is 13,421,772 five-byte pieces.
    const auto xmlLimit = 64 * megabyte;

    std::string laughs = "<!DOCTYPE TamselDelay [<!ENTITY l0 \"lol\">";
    // Entity l0 is "lol" and each later one is ten references to the one before, so &l10; would
    // expand to 10^10 copies of "lol", 3 × 10^10 characters.
    for (int i = 1; i <= 10; ++i)
        laughs += "<!ENTITY l" + std::to_string (i) + " \"" + repeat ("&l" + std::to_string (i - 1) + ";", 10) + "\">";
    std::string elementNames, attributeNames, manyKeys = "{";
    for (int i = 0; i < 200000; ++i)
        elementNames += "<n" + std::to_string (i) + "/>";
    for (int i = 0; i < 1000000; ++i)
        attributeNames += " a" + std::to_string (i) + "=\"1\"";
    // Each key with its separator takes at most nine bytes, so 131,071 of them come to about 1 MB.
    for (int i = 0; i < 131071; ++i)
        manyKeys += (i > 0 ? ",\"" : "\"") + shortName (i) + "\":0";

    xml ("the 33-byte state (instruction, then text)", "<TamselDelay><?p?>y</TamselDelay>");
    xml ("an instruction of 64 MB, then text", open + "<?p " + std::string (xmlLimit, 'x') + "?>y" + close);
    xml ("13M instructions, then text", open + repeat ("<?p?>", xmlLimit / 5) + "y" + close);
    xml ("nesting 256 deep (the deepest that reads)", repeat ("<a>", 256) + repeat ("</a>", 256));
    xml ("nesting 300,000 deep", open + repeat ("<a>", 300000) + repeat ("</a>", 300000) + close);
    xml ("a billion laughs", laughs + "]>" + open + "&l10;" + close);
    xml ("an entity naming itself, 4M references", "<!DOCTYPE TamselDelay [<!ENTITY a \"x&a;\">]>" + open + repeat ("&a;", xmlLimit / 16) + close);
    xml ("an external entity naming /dev/zero", "<!DOCTYPE TamselDelay [<!ENTITY z SYSTEM \"/dev/zero\">]>" + open + "&z;" + close);
    xml ("200,000 distinct element names", open + elementNames + close);
    xml ("1,000,000 distinct attribute names", "<TamselDelay" + attributeNames + "/>");
    xml ("13M references in one attribute (64 MB)", "<TamselDelay x=\"" + repeat ("&amp;", xmlLimit / 5) + "\"/>");
    xml ("7M references beyond the basic plane in text (64 MB)", open + repeat ("&#x1F3B5;", xmlLimit / 9) + close);
    xml ("64 MB of '&' without ';'", open + std::string (xmlLimit, '&') + close);
    xml ("16M empty elements (64 MB)", open + repeat ("<a/>", xmlLimit / 4) + close);
    xml ("an attribute of 64 MB of text", "<TamselDelay x=\"" + std::string (xmlLimit, 'x') + "\"/>");
    xml ("a closing tag without '>' under 255 levels, 64 MB", open + repeat ("<a>", 254) + std::string (xmlLimit, 'x') + "</a");
    xml ("an unterminated comment of 64 MB", open + "<!--" + std::string (xmlLimit, 'x'));

    json ("131,071 distinct names (1 MB)", manyKeys + "}");
    json ("{\"a\":['\"', and 100,000 '['", "{\"a\":['\"'," + repeat ("[", 100000));
    json ("1 MB of '['", repeat ("[", megabyte));
    json ("nesting 2048 deep (the deepest that reads)", repeat ("[", 2048) + repeat ("]", 2048));
    json ("2047 levels, 255 times over (1 MB)", "[" + repeat (repeat ("[", 2047) + repeat ("]", 2047) + ",", megabyte / 4096) + "0]");
    json ("100,000 repeats of one name", "{" + repeat ("\"a\":[1],", 100000) + "\"a\":2}");
    json ("1 MB of escaped surrogate pairs", "[\"" + repeat ("\\ud83c\\udfb5", megabyte / 12) + "\"]");
    json ("1 MB of ' in a string", "[\"" + std::string (megabyte, '\'') + "\"]");

    const std::string properties = "<PROPERTIES><VALUE name=\"k\" val=\"v\"/>";
    std::string manyValues = properties;
    // Together with the VALUE already in properties, this makes the 99,991 values named below.
    for (int i = 0; i < 99990; ++i)
        manyValues += "<VALUE name=\"k" + std::to_string (i) + "\" val=\"v\"/>";
    // Leaves 80 bytes of the 40 MiB for the surrounding markup.
    settings ("a value of 40 MiB (the largest file that reads)", properties + "<VALUE name=\"x\" val=\"" + std::string (40 * megabyte - 80, 'x') + "\"/></PROPERTIES>");
    settings ("99,991 values (about the most markup that reads)", manyValues + "</PROPERTIES>");
    settings ("a million empty elements", properties + repeat ("<a/>", 1000000) + "</PROPERTIES>");
    settings ("64 MiB of text", properties + std::string (xmlLimit, 'x') + "</PROPERTIES>");
    // The temporary file is removed only here, after every settings case has run.
    settingsFile.deleteFile();
    return 0;
}
