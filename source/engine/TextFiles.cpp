#include "engine/TextFiles.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_set>

bool isValidUtf8 (const void* data, size_t numBytes) noexcept
{
    const auto* text = static_cast<const uint8_t*> (data);

    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto lead = text[i];

        if (lead == 0)
            return true;

        if (lead < 0x80)
            continue;

        const size_t extra = lead >= 0xc2 && lead <= 0xdf   ? 1
                             : lead >= 0xe0 && lead <= 0xef ? 2
                             : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                            : 0;
        if (extra == 0 || i + extra >= numBytes)
            return false;

        for (size_t k = 1; k <= extra; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;

        i += extra;
    }

    return true;
}

juce::String textFromBytes (juce::MemoryBlock bytes)
{
    // A zero byte after the data, which the framework's readers may touch at its end (a file of
    // a byte-order mark alone, say).
    auto size = bytes.getSize();
    const char terminator = 0;
    bytes.append (&terminator, 1);

    // UTF-16 text (by its byte-order mark) and well-formed UTF-8 go to the framework. Other bytes
    // are read as Windows-1252 here, as the framework means to, because its own UTF-8 test lets
    // damaged sequences through.
    auto* start = static_cast<const uint8_t*> (bytes.getData());
    const bool isUtf16 = size >= 2 && ((start[0] == 0xff && start[1] == 0xfe) || (start[0] == 0xfe && start[1] == 0xff));
    const bool hasUtf8Mark = size >= 3 && start[0] == 0xef && start[1] == 0xbb && start[2] == 0xbf;

    if (isUtf16 || isValidUtf8 (start + (hasUtf8Mark ? 3 : 0), size - (hasUtf8Mark ? 3 : 0)))
        return juce::String::createStringFromData (start, (int) size);

    if (hasUtf8Mark)
    {
        start += 3;
        size -= 3;
    }

    juce::HeapBlock<juce::juce_wchar> characters (size + 1);
    for (size_t i = 0; i < size; ++i)
        characters[i] = juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (start[i]);
    characters[size] = 0;
    return juce::String (juce::CharPointer_UTF32 (characters.getData()));
}

juce::String loadTextFile (const juce::File& file, juce::int64 maxBytes)
{
    std::error_code error;
    const std::filesystem::path path (file.getFullPathName().toStdString());

    if (! std::filesystem::is_regular_file (path, error))
        return {};

    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return {};

    juce::MemoryBlock bytes;
    if ((juce::int64) in.readIntoMemoryBlock (bytes, (ssize_t) maxBytes + 1) > maxBytes)
        return {};

    return textFromBytes (std::move (bytes));
}

namespace
{
// The framework's XML parser (XmlDocument) is written for documents that it or a friendly program
// wrote. Given anything else it can take the host down, so the text is scanned first and refused
// unless it keeps within these limits:
//
// - No "<!" other than a comment or a CDATA section. A document type makes the parser read the
//   files its external entities name (a device never ends), and it expands an entity that refers
//   to itself, directly or through others, by recursion until the stack runs out.
// - References only to the five predefined entities and to characters 1 to 0x10FFFF. Any other
//   name is looked up in a document type; a hexadecimal reference cut off at the end of the text
//   makes the parser step past the text's terminator.
// - Elements nested at most maxDepth deep. Reading, copying, converting and deleting an element
//   all recurse once per level, and a few thousand levels overflow a host thread's stack (a
//   value tree built from 10,000 levels also took a second).
// - At most maxNamedItems elements and attributes: each is an allocation of its own.
// - At most maxDistinctNames different tag and attribute names. Every name goes into the
//   framework's global string pool, a sorted array that inserts by moving its tail, so many
//   distinct names take quadratic time (200,000 of them took 1.5 s).
// - In one attribute value, references times length at most maxAttributeWork. The parser appends
//   the value piece by piece to a string that grows by exactly each piece, copying it every time
//   (a value of 1,000,000 "&amp;" took 6.9 s).
// - At most maxXmlBytes of text.
//
// The scan follows the parser's own reading where it matters (names end where its names end, a
// closing tag ends at the next ">", nothing after the root element is read) and is stricter
// everywhere else: it takes only the shapes the framework's writer produces, and comments and
// processing instructions between elements.
constexpr size_t maxXmlBytes = 64 * 1024 * 1024;
constexpr int maxDepth = 64;
constexpr int maxNamedItems = 1000000;
constexpr size_t maxDistinctNames = 1024;
constexpr size_t maxAttributeWork = (size_t) 1 << 26;

class XmlShapeCheck
{
public:
    explicit XmlShapeCheck (const char* textToCheck)
        : p (textToCheck)
    {
    }

    bool isSafe()
    {
        if (! skipMisc() || *p != '<' || ! readElementStart())
            return false;

        while (depth > 0)
            if (! readContent())
                return false;

        return true;
    }

private:
    const char* p;
    int depth = 0;
    int namedItems = 0;
    std::unordered_set<std::string_view> names;

    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // The parser's name characters below 0x80; a name followed by any other byte from 0x80 up is
    // refused, since the parser might read on into it.
    static bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';
    }

    void skipSpaces() noexcept
    {
        while (isSpace (*p))
            ++p;
    }

    bool startsWith (const char* prefix) const noexcept
    {
        return std::strncmp (p, prefix, std::strlen (prefix)) == 0;
    }

    // Moves past the next terminator; false when there is none.
    bool skipPast (const char* terminator)
    {
        const auto* end = std::strstr (p, terminator);

        if (end == nullptr)
            return false;

        p = end + std::strlen (terminator);
        return true;
    }

    // White space, comments and processing instructions (the XML declaration is one).
    bool skipMisc()
    {
        for (;;)
        {
            skipSpaces();

            if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                p += 2;
                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool readName()
    {
        const auto* start = p;

        while (isNameChar (*p))
            ++p;

        if (p == start || (unsigned char) *p >= 0x80 || ++namedItems > maxNamedItems)
            return false;

        names.insert (std::string_view (start, (size_t) (p - start)));
        return names.size() <= maxDistinctNames;
    }

    // "&" and what follows, up to and including the ";".
    bool readReference()
    {
        ++p;

        for (const auto* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (startsWith (name))
            {
                p += std::strlen (name);
                return true;
            }
        }

        if (*p++ != '#')
            return false;

        const bool hex = *p == 'x';
        const int maxDigits = hex ? 8 : 12; // the most the parser reads
        p += hex ? 1 : 0;

        juce::uint32 value = 0;
        int digits = 0;

        for (;; ++p, ++digits)
        {
            const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p)
                                   : (*p >= '0' && *p <= '9' ? *p - '0' : -1);

            if (digit < 0)
                break;

            value = value * (hex ? 16u : 10u) + (juce::uint32) digit;

            if (value > 0x10ffff || digits >= maxDigits)
                return false;
        }

        return digits > 0 && value > 0 && *p++ == ';';
    }

    bool readAttributeValue()
    {
        const auto quote = *p++;
        const auto* start = p;
        size_t references = 0;

        while (*p != quote)
        {
            if (*p == 0)
                return false;

            if (*p == '&')
            {
                if (! readReference())
                    return false;

                ++references;
            }
            else
            {
                ++p;
            }
        }

        const auto length = (size_t) (p++ - start);
        return references * length <= maxAttributeWork;
    }

    // From "<" to the end of the start tag; an empty element closes at once.
    bool readElementStart()
    {
        ++p;

        if (! readName() || ++depth > maxDepth)
            return false;

        for (;;)
        {
            const auto* afterName = p;
            skipSpaces();

            if (*p == '>')
            {
                ++p;
                return true;
            }

            if (p[0] == '/' && p[1] == '>')
            {
                p += 2;
                --depth;
                return true;
            }

            if (p == afterName || ! readName())
                return false;

            skipSpaces();

            if (*p++ != '=')
                return false;

            skipSpaces();

            if ((*p != '"' && *p != '\'') || ! readAttributeValue())
                return false;
        }
    }

    // One piece of an element's content: text up to the next "<" or "&", a reference, a comment,
    // a CDATA section, a processing instruction, a child element or the closing tag.
    bool readContent()
    {
        if (*p == 0)
            return false;

        if (*p == '&')
            return readReference();

        if (*p != '<')
        {
            while (*p != 0 && *p != '<' && *p != '&')
                ++p;

            return true;
        }

        if (startsWith ("<!--"))
        {
            p += 4;
            return skipPast ("-->");
        }

        if (startsWith ("<![CDATA["))
        {
            p += 9;
            return ++namedItems <= maxNamedItems && skipPast ("]]>");
        }

        if (startsWith ("<?"))
        {
            p += 2;
            return skipPast ("?>");
        }

        if (startsWith ("</"))
        {
            --depth;
            return skipPast (">");
        }

        return readElementStart();
    }
};
} // namespace

bool isSafeXmlText (const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > maxXmlBytes)
        return false;

    return XmlShapeCheck (text.toRawUTF8()).isSafe();
}

std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text)
{
    if (! isSafeXmlText (text))
        return {};

    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file)
{
    return parseOutsideXml (loadTextFile (file, 64 * 1024 * 1024));
}
