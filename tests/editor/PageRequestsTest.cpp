#include "editor/UiSettings.h"
#include "update/MakerHost.h"

#include <gtest/gtest.h>

namespace
{
juce::var parse (const char* json)
{
    return juce::JSON::fromString (juce::String (json));
}
} // namespace

TEST (UiSettings, PresenceFirstThenConversion)
{
    struct Expected
    {
        std::optional<float> tint;
        std::optional<bool> neg;
    };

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

TEST (MakerHost, OnlyTheMakersHostOpens)
{
    const juce::String maker = "halvik.example";

    const struct
    {
        const char* address;
        bool opens;
    } cases[] = {
        { "https://halvik.example/tamsel-delay", true },
        { "http://halvik.example/tamsel-delay", true },
        { "https://www.halvik.example/x", true },
        { "https://halvik.example:8443/x", true },
        { "https://halvik.example/x?from=plugin", true },
        { "https://halvik.example/x#notes", true },
        { "https://halvik.example", true },
        { "halvik.example/no-scheme", true },
        { "ftp://halvik.example/file", true },
        { "https://HALVIK.EXAMPLE/x", false },
        { "https://Halvik.example/x", false },
        { "https://halvik.example.evil.test/x", false },
        { "https://shop.halvik.example/x", false },
        { "https://www.www.halvik.example/x", false },
        { "https://user@halvik.example/x", false },
        { "https://evil.test/halvik.example", false },
        { "https://evil.test/?next=https://halvik.example/", false },
        { "https://evil.test#https://halvik.example/", false },
        { "https://evil.test:halvik.example", false },
        { "https://halvik.exampl/x", false },
        { "", false },
        { "https://", false },
        { "www.", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isMakerAddress (c.address, maker), c.opens) << c.address;

    EXPECT_TRUE (isMakerHost ("www.halvik.example", maker));
    EXPECT_FALSE (isMakerHost ("", ""));
    EXPECT_FALSE (isMakerHost ("www.", ""));
}

TEST (MakerHost, DefaultsToTheBuildsHost)
{
    EXPECT_STREQ (makerWebHost, TAMSEL_MAKER_HOST);
    EXPECT_TRUE (isMakerAddress (juce::String ("https://") + TAMSEL_MAKER_HOST + "/x"));
    EXPECT_FALSE (isMakerAddress ("https://elsewhere.example/x"));
}
