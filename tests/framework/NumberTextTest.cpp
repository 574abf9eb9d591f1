#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <random>

// The numbers the editor sends to its page travel as JSON text, and each must reach the page as
// the very double that was sent: a float widened to double (every parameter and meter value)
// needs up to 17 significant digits. The framework's other texts of a double stay as they were,
// since stored files hold them.

namespace
{
// How the web view writes an event's payload: one line, no limit on decimal places.
juce::String asEventText (double value)
{
    return juce::JSON::toString (juce::var (value), true, 0);
}

std::vector<double> valuesToWrite()
{
    std::vector<double> values { 0.0, -0.0, 1.0, 0.1, 0.13, 0.1 + 0.2, 1.0e-5, 1.0e6, 999999.9999999999, -3.7e-27, 5.0e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 123456.78901234567, (double) 0.13f, (double) 0.9f, (double) 1.0e-7f, (double) 123456.7f, (double) -3.4e38f };

    std::mt19937_64 random (7);

    for (int i = 0; i < 20000; ++i)
    {
        const auto floatBits = (std::uint32_t) random();
        const auto doubleBits = random();
        float f;
        double d;
        std::memcpy (&f, &floatBits, sizeof (f));
        std::memcpy (&d, &doubleBits, sizeof (d));

        for (const auto value : { (double) f, d })
            if (std::isfinite (value))
                values.push_back (value);
    }

    return values;
}
} // namespace

TEST (NumberText, EveryWrittenDoubleReadsBackAsItself)
{
    int misread = 0;

    for (const auto value : valuesToWrite())
    {
        // read as the page's script reads it: the nearest double, exactly (this test runs in the
        // C locale, so strtod reads the decimal point)
        const auto eventText = asEventText (value);
        const auto readBack = std::strtod (eventText.toRawUTF8(), nullptr);

        if (readBack != value || std::signbit (readBack) != std::signbit (value))
        {
            if (++misread <= 5)
                ADD_FAILURE() << juce::String (value, 17) << " was written " << eventText;
        }
    }

    EXPECT_EQ (misread, 0);
}

TEST (NumberText, KeepsTheFrameworksFormAndItsOtherTexts)
{
    const std::pair<double, const char*> cases[] = {
        { 364.0, "364.0" },
        { 0.0, "0.0" },
        { -0.0, "-0.0" },
        { 0.13, "0.13" },
        { (double) 0.13f, "0.12999999523162842" },
        { 1.0e7, "1.0e7" },
        { 1.0e-5, "1.0e-5" },
        { -3.7e-27, "-3.7e-27" },
        { 12345678901.0, "1.2345678901e10" },
        { 123456.78901234567, "123456.78901234567" },
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (asEventText (value), text);

    // a limit that the caller sets (preset files use the writer's default of 15) is kept, and so
    // is the text of a double in a var or an XML attribute (the settings file)
    EXPECT_EQ (juce::JSON::toString (juce::var (4.567), true, 1), "4.6");
    EXPECT_EQ (juce::JSON::toString (juce::var ((double) 0.13f), juce::JSON::FormatOptions {}), "0.129999995231628");
    EXPECT_EQ (juce::var ((double) 1.8f).toString(), "1.799999952316284");
}
