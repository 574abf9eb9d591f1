#pragma once

#include <juce_core/juce_core.h>

#include <random>
#include <string>
#include <vector>

// Helpers of the framework readers' fuzz tests: a seeded generator, and damage to a text in the
// shapes its grammar's pieces take.

using Rng = std::mt19937;

inline int below (Rng& rng, int n)
{
    return std::uniform_int_distribution<int> (0, n - 1) (rng);
}

inline std::string repeat (const std::string& piece, int count)
{
    std::string result;
    result.reserve (piece.size() * (size_t) count);
    for (int i = 0; i < count; ++i)
        result += piece;
    return result;
}

// One to four changes anywhere: the text cut off, a few characters dropped, a run repeated, or
// one of the grammar's pieces put in.
inline juce::String mutated (const juce::String& text, Rng& rng, const std::vector<const char*>& pieces)
{
    auto result = text;

    for (int i = 1 + below (rng, 4); --i >= 0;)
    {
        const auto at = below (rng, result.length() + 1);
        switch (below (rng, 4))
        {
            case 0:
                result = result.substring (0, at);
                break;
            case 1:
                result = result.substring (0, at) + result.substring (at + 1 + below (rng, 8));
                break;
            case 2:
                result = result.substring (0, at) + result.substring (at, at + below (rng, 40)) + result.substring (at);
                break;
            default:
                result = result.substring (0, at) + pieces[(size_t) below (rng, (int) pieces.size())] + result.substring (at);
                break;
        }
    }

    return result;
}
