#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test program starts the framework once, on the main thread, which becomes the message
// thread, so that tests can build processors, editors and timers as a host would.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
