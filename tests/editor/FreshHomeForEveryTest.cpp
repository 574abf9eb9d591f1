// Every test of this program gets an empty home folder of its own: the editor reads and writes
// the settings file and the web view's folder there, and a file left by one test (or by an
// earlier run) must not decide what the next one sees. The folders lie under the HOME that the
// test runner gives the program and are removed after each test.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class FreshHomeForEveryTest : public testing::EmptyTestEventListener
{
public:
    void OnTestStart (const testing::TestInfo& test) override
    {
        outerHome = juce::String::fromUTF8 (std::getenv ("HOME"));
        const auto base = outerHome.isNotEmpty() ? juce::File (outerHome) : juce::File::getSpecialLocation (juce::File::tempDirectory);
        const auto name = juce::File::createLegalFileName (juce::String (test.test_suite_name()) + "." + test.name());
        home = base.getChildFile ("per-test").getNonexistentChildFile (name, {}, false);
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void OnTestEnd (const testing::TestInfo&) override
    {
        setenv ("HOME", outerHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

private:
    juce::String outerHome;
    juce::File home;
};

[[maybe_unused]] const bool installed = []
{
    testing::UnitTest::GetInstance()->listeners().Append (new FreshHomeForEveryTest());
    return true;
}();
} // namespace
