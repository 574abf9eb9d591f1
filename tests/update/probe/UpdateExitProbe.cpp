#include "common/Product.h"
#include "engine/TamselAudioProcessor.h"
#include "update/UpdateCheck.h"

#include <juce_events/juce_events.h>

#include <iostream>

// Starts one due update check against the feed address it is given and ends at once, like a host
// that closes right after loading the plug-in. The processor's end stops the check; the program
// prints how long that took and exits with 0 unless something crashes on the way out.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tamsel_update_exit_probe FEED_URL\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    UpdateCheck::getUpdatesFile (productName).deleteFile();

    auto processor = std::make_unique<TamselAudioProcessor>();
    UpdateCheck::checkAsync (
        processor->updateWorkers.get(),
        "1.1.5",
        [] (UpdateCheck::Info) {},
        juce::String (argv[1]));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    std::cout << "owner ended after " << juce::String (juce::Time::getMillisecondCounterHiRes() - start, 3) << " ms" << std::endl;
    return 0;
}
