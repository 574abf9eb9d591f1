#pragma once

#include <cstddef>

// True when the bytes are well-formed UTF-8, up to numBytes or to the first zero byte.
//
// The framework's text classes step over a multi-byte sequence by its lead byte alone, so a
// damaged sequence near the end of a buffer makes them read past it. Text from outside (a
// host's state, a preset file) is checked with this before it becomes a juce::String.
bool isValidUtf8 (const void* data, size_t numBytes) noexcept;
