#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // CTest points HOME into the build folder; the XDG folders follow it, so nothing a test
    // writes under the user's folders reaches the real ones.
    for (auto* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR" })
        unsetenv (name);

    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
