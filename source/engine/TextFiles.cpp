#include "engine/TextFiles.h"

#include <cstdint>
#include <filesystem>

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

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file)
{
    const auto text = loadTextFile (file, 64 * 1024 * 1024);

    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return {};

    return juce::parseXML (text);
}
