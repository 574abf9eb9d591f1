#include "editor/WindowGeometry.h"

namespace WindowGeometry
{
namespace
{
    // NaN fails every comparison, so it lands on the lower limit like the 0 it stands for.
    template <typename Value>
    Value clampInto (Value lower, Value upper, Value value)
    {
        if (! (value >= lower))
            return lower;

        return value > upper ? upper : value;
    }
} // namespace

float clampScale (float scale)
{
    return clampInto (minScale, maxScale, scale);
}

double clampScale (double scale)
{
    return clampInto (0.6, 1.8, scale);
}

juce::Point<int> windowSizeForScale (float scale, int stageHeight)
{
    return { juce::roundToInt (scale * static_cast<float> (pageWidth)),
             juce::roundToInt (static_cast<float> (stageHeight) * scale) };
}

juce::Point<int> windowSizeForScale (double scale, int stageHeight)
{
    return { juce::roundToInt (scale * pageWidth),
             juce::roundToInt (stageHeight * scale) };
}

float scaleForWidth (int width)
{
    return clampScale (static_cast<float> (width) / static_cast<float> (pageWidth));
}

juce::Range<int> heightLimits (int stageHeight)
{
    return { juce::roundToInt (stageHeight * 0.6), juce::roundToInt (stageHeight * 1.8) };
}

double aspectRatio (int stageHeight)
{
    return pageWidth / static_cast<double> (stageHeight);
}

int refitTarget (int width, int stageHeight)
{
    return juce::roundToInt (width / static_cast<double> (pageWidth) * stageHeight);
}

bool needsRefit (int height, int target)
{
    return std::abs (height - target) > refitTolerance;
}

int readStageHeight (const juce::var& payload)
{
    const auto& h = payload["h"];

    // The framework's own conversion of a double beyond the integer range is undefined, and a
    // 64-bit integer would wrap: both are clamped before they become an int.
    if (h.isDouble())
        return static_cast<int> (clampInto (static_cast<double> (minStageHeight), static_cast<double> (maxStageHeight), static_cast<double> (h)));

    if (h.isInt64())
        return static_cast<int> (juce::jlimit<juce::int64> (minStageHeight, maxStageHeight, static_cast<juce::int64> (h)));

    return juce::jlimit (minStageHeight, maxStageHeight, static_cast<int> (h));
}

double readRequestedScale (const juce::var& payload)
{
    return clampScale (static_cast<double> (payload["s"]));
}

bool countDown (int& ticksLeft)
{
    if (ticksLeft <= 0)
        return false;

    return --ticksLeft == 0;
}
} // namespace WindowGeometry
