/*
 * Walks the buffer one sequence at a time, checking each lead byte and its continuation bytes, and
 * stops early at a zero byte.
 */
#include "engine/Utf8.h"

#include <cstdint>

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

        // Lead bytes 0xc2–0xdf need one continuation byte, 0xe0–0xef two and 0xf0–0xf4 three; any
        // other byte from 0x80 up gets 0 and fails.
        const size_t extra = lead >= 0xc2 && lead <= 0xdf   ? 1
                             : lead >= 0xe0 && lead <= 0xef ? 2
                             : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                            : 0;
        // The last continuation byte, at index i + extra, must be below numBytes; with numBytes 3,
        // a lead at 1 needing 2 is refused.
        if (extra == 0 || i + extra >= numBytes)
            return false;

        for (size_t k = 1; k <= extra; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;

        i += extra;
    }

    return true;
}
