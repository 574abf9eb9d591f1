#include "common/OutsideText.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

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

        // An overlong form would reach the framework as a character (even "<" or a zero) that
        // no check of the bytes saw, and a surrogate or a value beyond U+10FFFF is no character:
        // the XML writer would spell one as a reference that the reader refuses.
        const auto second = text[i + 1];
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second >= 0xa0) || (lead == 0xf0 && second < 0x90)
            || (lead == 0xf4 && second >= 0x90))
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

    // UTF-16 text (by its byte-order mark) goes to the framework, and well-formed UTF-8 is read
    // as such. Other bytes are read as Windows-1252 here, as the framework means to, because its
    // own UTF-8 test lets damaged sequences through.
    auto* start = static_cast<const uint8_t*> (bytes.getData());
    const bool isUtf16 = size >= 2 && ((start[0] == 0xff && start[1] == 0xfe) || (start[0] == 0xfe && start[1] == 0xff));
    const bool hasUtf8Mark = size >= 3 && start[0] == 0xef && start[1] == 0xbb && start[2] == 0xbf;

    if (isUtf16)
        return juce::String::createStringFromData (start, (int) size);

    if (hasUtf8Mark)
    {
        start += 3;
        size -= 3;
    }

    // (A text ends at a zero byte; what follows it is never decoded.)
    if (isValidUtf8 (start, size))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (start), (int) strnlen (reinterpret_cast<const char*> (start), size));

    juce::HeapBlock<juce::juce_wchar> characters (size + 1);
    for (size_t i = 0; i < size; ++i)
        characters[i] = juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (start[i]);
    characters[size] = 0;
    return juce::String (juce::CharPointer_UTF32 (characters.getData()));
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
// - References only to the five predefined entities and to characters 1 to 0x10FFFF (surrogates
//   are none). Any other
//   name is looked up in a document type; a hexadecimal reference cut off at the end of the text
//   makes the parser step past the text's terminator.
// - Elements nested at most maxDepth deep. Reading, copying, converting and deleting an element
//   all recurse once per level, and a few thousand levels overflow a host thread's stack (a
//   value tree built from 10,000 levels also took a second).
// - At most maxNamedItems elements and attributes: each is an allocation of its own.
// - At most maxDistinctNames different tag and attribute names besides the ones this system
//   writes itself. Every name goes into the framework's global string pool, a sorted array that
//   inserts by moving its tail, so many distinct names take quadratic time (200,000 of them took
//   1.5 s).
// - No attribute twice in one element ("base64:x" counts as "x", as a value tree reads it). The
//   writer never repeats one (setting an attribute replaces it), so a repeated one would not come
//   back as it was read.
// - Over all attribute values together, references times length at most maxAttributeWork. The
//   parser appends a value piece by piece to a string that grows by exactly each piece, copying
//   it every time (a value of 1,000,000 "&amp;" took 6.9 s); the limit is on the sum, because
//   many values each just below a limit of their own cost as much as one above it (2,114 of
//   them took 2 s). The whole allowance in one value takes about 10 ms.
// - At most maxXmlBytes of text: reading, parsing and building a value tree cost about 10 ms per
//   MiB of the costliest text (references), so the whole stays at a few hundred milliseconds,
//   as does a text of the most elements and attributes.
//
// The limits are such that whatever this system reads, its own writers give back in a form that
// passes them again; a writer checks its text with isSafeXmlText all the same (the writer may add
// the few elements and attributes that it owns, and spells every character beyond ASCII as a
// reference), and writes only its own content when the whole would not pass.
//
// The scan follows the parser's own reading where it matters (names end where its names end, a
// closing tag ends at the next ">", nothing after the root element is read) and is stricter
// everywhere else: it takes only the shapes the framework's writer produces, and comments and
// processing instructions between elements.
using namespace OutsideXmlLimits;

// The names of the elements and attributes that this system's writers produce: the plug-in state,
// the settings file and the update cache. They are not counted against maxDistinctNames, so a
// writer that adds one of them never pushes a text that passed over the limit.
bool isOwnName (std::string_view name) noexcept
{
    for (const std::string_view own : { "TamselDelay", "uiTint", "uiScale", "uiNeg", "PARAM", "id", "value", "TamselDelaySettings", "windowScale2", "updates", "lastCheck", "latest", "url", "notes", "dismissed" })
        if (name == own)
            return true;

    return false;
}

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
    size_t foreignNames = 0;
    size_t attributeWork = 0;

    // Every distinct name, numbered, and for each number the last element that has an attribute
    // of that name (elements are numbered from 1).
    std::unordered_map<std::string_view, size_t> names;
    std::vector<size_t> lastElementOfName;
    size_t element = 0;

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

    // The name that starts here, or nothing when it is refused.
    std::optional<std::string_view> readName()
    {
        const auto* start = p;

        while (isNameChar (*p))
            ++p;

        if (p == start || (unsigned char) *p >= 0x80 || ++namedItems > maxNamedItems)
            return std::nullopt;

        const auto name = std::string_view (start, (size_t) (p - start));

        if (! numberOf (name).has_value())
            return std::nullopt;

        return name;
    }

    // A name's number among the distinct names, or nothing when there are too many.
    std::optional<size_t> numberOf (std::string_view name)
    {
        const auto [entry, isNew] = names.try_emplace (name, names.size());

        if (isNew)
        {
            lastElementOfName.push_back (0);

            if (! isOwnName (name) && ++foreignNames > maxDistinctNames)
                return std::nullopt;
        }

        return entry->second;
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

        const bool isSurrogate = value >= 0xd800 && value <= 0xdfff;
        return digits > 0 && value > 0 && ! isSurrogate && *p++ == ';';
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

        // Both factors are below maxXmlBytes, so the product cannot overflow.
        attributeWork += references * length;
        return attributeWork <= maxAttributeWork;
    }

    // From "<" to the end of the start tag; an empty element closes at once.
    bool readElementStart()
    {
        ++p;
        ++element;

        if (! readName().has_value() || ++depth > maxDepth)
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

            if (p == afterName)
                return false;

            // A value tree keeps an attribute "base64:x" whose value decodes as the property "x",
            // so the two names count as one.
            constexpr std::string_view binaryPrefix = "base64:";
            const auto name = readName();

            if (! name.has_value())
                return false;

            const auto property = numberOf (name->substr (0, binaryPrefix.size()) == binaryPrefix ? name->substr (binaryPrefix.size()) : *name);

            if (! property.has_value() || lastElementOfName[*property] == element)
                return false;

            lastElementOfName[*property] = element;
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
