#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Every test program starts the framework once, on the main thread, which becomes the message
// thread, so that tests can build processors, editors and timers as a host would.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // CTest points HOME into the build folder; the XDG folders follow it, so nothing a test
    // writes under the user's folders reaches the real ones.
    for (auto* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR" })
        unsetenv (name);

    // No test may reach the network. Every editor a test builds starts an update check when none
    // ran in the last twelve hours, against the maker's real feed address: the HTTP client sends
    // every request but those to this machine to a closed local port, where it fails at once and
    // without a name lookup. Tests that fetch use a server on 127.0.0.1.
    for (auto* name : { "all_proxy", "ALL_PROXY", "https_proxy", "HTTPS_PROXY", "http_proxy" })
        setenv (name, "http://127.0.0.1:9", 1);
    for (auto* name : { "no_proxy", "NO_PROXY" })
        setenv (name, "127.0.0.1,localhost", 1);

    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
