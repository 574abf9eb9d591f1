/*
 * Reads a file's bytes within a size and decodes them with textFromBytes; the XML reader hands
 * that text, never the file itself, to parseOutsideXml.
 */
#include "common/TextFiles.h"

#include <filesystem>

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
    // One byte more than the limit is asked for, so a file that is too big is told apart from one
    // of exactly maxBytes: with maxBytes 9, a 10-byte file reads 10 bytes and gives empty text.
    if ((juce::int64) in.readIntoMemoryBlock (bytes, (ssize_t) maxBytes + 1) > maxBytes)
        return {};

    return textFromBytes (std::move (bytes));
}

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file)
{
    return parseOutsideXml (loadTextFile (file, (juce::int64) OutsideXmlLimits::maxXmlBytes));
}
