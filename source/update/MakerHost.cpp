#include "update/MakerHost.h"

bool isMakerHost (const juce::String& host, const juce::String& makerHost)
{
    return makerHost.isNotEmpty() && (host == makerHost || host == "www." + makerHost);
}

bool isMakerAddress (const juce::String& address, const juce::String& makerHost)
{
    // The framework moves the query and the fragment out of the address before it takes the
    // host, so a maker host that only appears there does not count.
    return isMakerHost (juce::URL (address).getDomain(), makerHost);
}
