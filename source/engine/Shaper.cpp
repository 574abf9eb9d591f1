#include "engine/Shaper.h"

ShaperBlock setUpShaperBlock (bool enabled, int type, float drive) noexcept
{
    ShaperBlock block;
    auto& s = block.settings;
    s.enabled = enabled;
    s.type = type;
    s.driveGain = drive * 14.0f + 1.0f;
    s.norm = 1.0f; // the probe must see the raw curve

    float largest = 0.0f;
    for (int i = 0; i <= 64; ++i)
    {
        const float x = (float) i * 0.03125f - 1.0f;
        largest = std::max (std::abs (shapeSaturation (x, s)), largest);
    }

    s.norm = largest > 0.0f ? largest : 1.0f;
    block.smallSignalGain = enabled ? std::max (shapeSaturation (0.001f, s) / 0.001f, 1.0f) : 1.0f;
    return block;
}
