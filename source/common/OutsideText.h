#pragma once

#include <juce_core/juce_core.h>

// Checking text that comes from outside before the framework reads it: a host's state, preset
// files, the settings and update cache files. Any of them may be damaged or hostile. Nothing here
// touches a file (TextFiles.h reads them).
//
// The framework's text classes step over a multi-byte UTF-8 sequence by its lead byte alone, so
// a damaged sequence near the end of a buffer makes them read past it; these functions check
// before the framework sees the bytes.

// True when the bytes are well-formed UTF-8, up to numBytes or to the first zero byte.
bool isValidUtf8 (const void* data, size_t numBytes) noexcept;

// The text of the bytes, decoded as File::loadFileAsString decodes a file (UTF-16 by its
// byte-order mark, UTF-8 with or without one, else Windows-1252), without reading past them.
juce::String textFromBytes (juce::MemoryBlock bytes);

// What isSafeXmlText lets through (the reasons are in the source). Together they keep the load of
// any one text, the parser's work and the value tree built from it, well under a second.
namespace OutsideXmlLimits
{
constexpr size_t maxXmlBytes = 24 * 1024 * 1024;
constexpr int maxDepth = 64;
constexpr int maxNamedItems = 1000000;
constexpr size_t maxDistinctNames = 1024;
constexpr size_t maxAttributeWork = (size_t) 1 << 30;
} // namespace OutsideXmlLimits

// True when the framework's XML parser may be given the text. The parser trusts what it reads in
// ways that a damaged or hostile text turns against the host (see the limits in the source), so
// every XML text from outside passes this first. Everything that XmlElement's writer produces
// passes, whatever its content; a text of a shape it never writes may be refused.
bool isSafeXmlText (const juce::String& text);

// The document element of an XML text from outside, or nothing when the text is not safe to parse
// or does not parse.
std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text);
