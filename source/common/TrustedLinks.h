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

// True when every character of the address is one that RFC 3986 allows in a URI, other than "$"
// and "'", which a shell still reads inside quotes, and every "%" starts a percent-encoded byte
// (two hexadecimal digits). Quotes, back-ticks, back-slashes, white space, control characters
// and anything beyond ASCII are refused; they belong in an address only percent-encoded.
bool isPlainUriText (const juce::String& url);

// The rule for an address that may be opened: plain URI text on the maker's host.
bool isTrustedLink (const juce::String& url);
