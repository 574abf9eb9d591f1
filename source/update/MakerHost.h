#pragma once

#include <juce_core/juce_core.h>

#ifndef TAMSEL_MAKER_HOST
    #define TAMSEL_MAKER_HOST "halvik.example"
#endif

// The maker's web site host, set by the build.
inline constexpr const char* makerHost = TAMSEL_MAKER_HOST;

// True when the host that juce::URL takes from the address is the maker's host or "www." plus it,
// letter case included. The scheme, port, path, query and fragment are not looked at, but an
// address carrying user information ("name@" or "name:password@") in front of its host never
// passes, since a browser would go to the host after the "@".
bool isMakerHost (const juce::String& url);
