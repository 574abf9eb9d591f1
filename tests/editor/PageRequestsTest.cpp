/*
 * Checks two payload readers against JSON text: readUiSettings, which gives optional tint and neg
 * values, and readTrustedLink, which gives the address to open or an empty string. Each test runs
 * a table of payloads and prints the payload with any failing case. The tables require a key to be
 * spelled exactly and to sit in a top-level object. A key that is present is then converted
 * whatever its value's type, not refused.
 */
#include "common/TrustedLinks.h"
#include "editor/PagePayloads.h"

#include <gtest/gtest.h>

namespace
{
// Turns a C string into the juce::var the readers take. Arrays, bare strings, numbers and null
// parse to vars that are no object, and both tests expect those to read as nothing.
juce::var parse (const char* json)
{
    return juce::JSON::fromString (juce::String (json));
}
} // namespace

TEST (UiSettings, PresenceFirstThenConversion)
{
    // An empty optional means the key was absent. A value means it was present and was converted.
    struct Expected
    {
        std::optional<float> tint;
        std::optional<bool> neg;
    };

    // Presence decides first, conversion second. For example {"tint": null} is present, so tint is
    // 0.0 rather than empty. Likewise "0.5abc" gives 0.5, true gives 1.0, {"neg": []} reads as
    // true and {"neg": 0.0} as false.
    const struct
    {
        const char* payload;
        Expected expected;
    } cases[] = {
        { "{}", {} },
        { "{\"tint\": 0.25, \"neg\": true}", { 0.25f, true } },
        { "{\"neg\": false}", { {}, false } },
        { "{\"tint\": null}", { 0.0f, {} } },
        { "{\"neg\": null}", { {}, false } },
        { "{\"tint\": 3}", { 3.0f, {} } },
        { "{\"tint\": -1}", { -1.0f, {} } },
        { "{\"tint\": \"0.5abc\"}", { 0.5f, {} } },
        { "{\"tint\": true}", { 1.0f, {} } },
        { "{\"tint\": [0.5]}", { 0.0f, {} } },
        { "{\"tint\": {\"v\": 1}}", { 0.0f, {} } },
        { "{\"neg\": \"yes\"}", { {}, true } },
        { "{\"neg\": \"true\"}", { {}, true } },
        { "{\"neg\": \" TRUE \"}", { {}, true } },
        { "{\"neg\": 1}", { {}, true } },
        { "{\"neg\": \"no\"}", { {}, false } },
        { "{\"neg\": 0.0}", { {}, false } },
        { "{\"neg\": []}", { {}, true } },
        { "{\"Tint\": 0.5, \"NEG\": true}", {} },
        { "[{\"tint\": 0.5}]", {} },
        { "\"tint\"", {} },
        { "0.5", {} },
        { "null", {} },
    };

    for (const auto& c : cases)
    {
        const auto settings = readUiSettings (parse (c.payload));
        EXPECT_EQ (settings.tint, c.expected.tint) << c.payload;
        EXPECT_EQ (settings.neg, c.expected.neg) << c.payload;
    }
}

TEST (OpenUrl, OnlyTheMakersHostOpens)
{
    const juce::String host (makerHost);
    // Quotes and escapes a URL as a JSON string literal, so each case embeds exactly the address
    // it expects back.
    const auto payload = [] (const juce::String& url)
    { return juce::JSON::toString (juce::String (url)); };

    // Only a host equal to makerHost opens, and then the whole URL comes back unchanged. An
    // uppercased host, a host that only begins with makerHost, a user part before the host, or the
    // host named only inside a query all give an empty string.
    const struct
    {
        juce::String payload;
        juce::String opens; // the address that is opened, or nothing
    } cases[] = {
        { "{\"url\": " + payload ("https://" + host + "/tamsel-delay") + "}", "https://" + host + "/tamsel-delay" },
        // the scheme, a port, a query and a fragment are not looked at
        { "{\"url\": " + payload ("http://www." + host + ":8080/x?from=plugin#notes") + "}", "http://www." + host + ":8080/x?from=plugin#notes" },
        { "{\"url\": " + payload (host + "/no-scheme") + "}", host + "/no-scheme" },
        { "{\"url\": " + payload ("https://" + host.toUpperCase() + "/x") + "}", "" },
        { "{\"url\": " + payload ("https://" + host + ".evil.example/x") + "}", "" },
        { "{\"url\": " + payload ("https://user@" + host + "/x") + "}", "" },
        { "{\"url\": " + payload ("https://" + host + ":1@evil.example/x") + "}", "" },
        { "{\"url\": " + payload ("https://evil.example/?next=https://" + host + "/") + "}", "" },
        { "{\"URL\": " + payload ("https://" + host + "/x") + "}", "" },
        { "[" + payload ("https://" + host + "/x") + "]", "" },
        { payload ("https://" + host + "/x"), "" },
        { "{\"url\": [" + payload ("https://" + host + "/x") + "]}", "" },
        { "{\"url\": {\"href\": " + payload ("https://" + host + "/x") + "}}", "" },
        { "{\"url\": 42}", "" },
        { "{\"url\": null}", "" },
        { "{\"url\": \"\"}", "" },
        { "{}", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readTrustedLink (juce::JSON::fromString (c.payload)), c.opens) << c.payload;
}
