/*
 * Table-driven checks of three rules that need neither a server nor files: how compareVersions
 * orders version strings, which addresses isTrustedLink and isTrustedUpdateUrl accept, and when
 * isCheckDue finds a check due. Each table lists inputs with the expected outcome. The version
 * table also runs every pair swapped.
 */
#include "common/TrustedLinks.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
const juce::String host (makerHost);

TEST (VersionRules, VersionsCompareByNumericParts)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };

    const Case cases[] = {
        { "1.10", "1.9", 1 },
        { "1.1.5", "1.1.5.0", 0 },
        { "", "0", 0 },
        { " 1.2 ", "1.2", 0 },
        { "1..2", "1.0.2", 0 },
        { "1.2.", "1.2", 0 },
        { "x2", "1", -1 },
        { "1.2-beta", "1.2", 0 },
        { "2b", "2", 0 },
        { "2", "10", -1 },
        { "1.-1", "1", -1 },
        { "1.1.6", "1.1.5", 1 },
        { ".", "0", 0 },
        { "", "", 0 },
        // a part longer than an int still reads as a large number, never wraps round
        { "4294967297", "2", 1 },
        { "1.99999999999999999999", "1.2147483647", 0 },
        // an optional sign in front, as String::getIntValue reads it
        { "+3", "3", 0 },
        { "1.+2", "1.2", 0 },
        { "+-3", "0", 0 },
    };

    for (const auto& c : cases)
    {
        // The swapped call below must give exactly the negated result, so results are always -1, 0
        // or 1 and the ordering is antisymmetric.
        EXPECT_EQ (UpdateCheck::compareVersions (c.a, c.b), c.expected) << "\"" << c.a << "\" against \"" << c.b << "\"";
        EXPECT_EQ (UpdateCheck::compareVersions (c.b, c.a), -c.expected) << "\"" << c.b << "\" against \"" << c.a << "\"";
    }
}

TEST (VersionRules, AddressesOpenOnlyOnTheMakersHostAndUpdatesNeedHttps)
{
    struct Case
    {
        juce::String url;
        bool opens;   // the "openUrl" rule
        bool trusted; // an update's download address
    };

    const Case cases[] = {
        { "https://" + host + "/download", true, true },
        { "https://www." + host + "/download", true, true },
        { "https://" + host, true, true },
        { "https://" + host + ":8443/download", true, true },
        { "https:///" + host + "/download", true, true },
        { "https://" + host + "?from=plugin", true, true },
        { "https://" + host + "#latest", true, true },
        { "http://" + host + "/download", true, false },
        { "ftp://" + host + "/download", true, false },
        { host + "/download", true, false },
        { "HTTPS://" + host + "/download", true, false },
        { " https://" + host + "/download", false, false },
        { "https://" + host.toUpperCase() + "/download", false, false },
        { "https://WWW." + host + "/download", false, false },
        { "https://user@" + host + "/download", false, false },
        { "https://user:secret@" + host + "/download", false, false },
        { "https://downloads." + host + "/download", false, false },
        { "https://" + host + ".evil.example/download", false, false },
        { "https://evil.example/" + host, false, false },
        { "https://evil.example/?next=https://" + host, false, false },
        { "https://evil.example#" + host, false, false },
        { "", false, false },
        // the host before a ":" is what the framework reads, but a browser goes to the host
        // after the "@"
        { "https://" + host + ":443@evil.example/download", false, false },
        { "https://" + host + ":@evil.example", false, false },
        // only the characters of a URI: a shell that got to see the address must find nothing in it
        { "https://" + host + "/dl?a=1&b=(2);c!*,+~_.-[]:@/%41%7e", true, true },
        { "https://" + host + "/dl/$(touch${IFS}pwned)", false, false },
        { "https://" + host + "/dl/$(id)", false, false },
        { "https://" + host + "/dl/`touch pwned`", false, false },
        { "https://" + host + "/dl/\"; touch pwned; \"", false, false },
        { "https://" + host + "/dl/'x'", false, false },
        { "https://" + host + "/dl/a\\b", false, false },
        { "https://" + host + "/dl/a b", false, false },
        { "https://" + host + "/dl/\ttab", false, false },
        { "https://" + host + "/dl/\nline", false, false },
        { "https://" + host + "/dl/" + juce::String::charToString (0x7f), false, false },
        { "https://" + host + "/dl/" + juce::String::fromUTF8 ("\xc3\xa9"), false, false },
        { "https://" + host + "/dl/{a}|^<>", false, false },
        { "https://" + host + "/dl/%", false, false },
        { "https://" + host + "/dl/%4", false, false },
        { "https://" + host + "/dl/%g1", false, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (isTrustedLink (c.url), c.opens) << c.url;
        EXPECT_EQ (UpdateCheck::isTrustedUpdateUrl (c.url), c.trusted) << c.url;
    }
}

TEST (VersionRules, ACheckIsDueTwelveHoursAfterTheLastOne)
{
    constexpr juce::int64 now = 1767225600000; // 2026-01-01
    constexpr auto minimum = std::numeric_limits<juce::int64>::min();
    constexpr auto maximum = std::numeric_limits<juce::int64>::max();

    struct Case
    {
        juce::int64 lastCheck;
        juce::int64 now;
        bool due;
    };

    // 43200000 ms is twelve hours: exactly twelve hours since the last check is due, and one
    // millisecond less is not. With the extremes, lastCheck minus now would overflow 64 bits, yet
    // maximum is never due and minimum always is.
    const Case cases[] = {
        { now - 43200000, now, true },
        { now - 43199999, now, false },
        { now, now, false },
        { 0, now, true },
        // the clock was turned back: nothing until twelve hours after the stored time
        { now + 3600000, now, false },
        { now + 3600000, now + 3600000 + 43199999, false },
        { now + 3600000, now + 3600000 + 43200000, true },
        // differences beyond the 64-bit range keep their sign
        { minimum, now, true },
        { maximum, now, false },
        { maximum, minimum, false },
        { minimum, maximum, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateCheck::isCheckDue (c.lastCheck, c.now), c.due) << c.lastCheck << " at " << c.now;
}
} // namespace
