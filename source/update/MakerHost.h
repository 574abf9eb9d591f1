#pragma once

#include <juce_core/juce_core.h>

// The maker's web site host, fixed at build time (CMake cache variable TAMSEL_MAKER_HOST).
inline constexpr const char* makerWebHost = TAMSEL_MAKER_HOST;

// True when host is the maker's host itself or "www." followed by it. The comparison is exact,
// letter case included, so nothing may stand before or after the host.
bool isMakerHost (const juce::String& host, const juce::String& makerHost = makerWebHost);

// True when the host that the framework takes from the address (juce::URL::getDomain) is the
// maker's host. Scheme, port, path, query and fragment are not looked at: links from the page
// open whatever their scheme, while the update checker adds its own "https://" rule.
bool isMakerAddress (const juce::String& address, const juce::String& makerHost = makerWebHost);
