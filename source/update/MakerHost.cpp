#include "update/MakerHost.h"

namespace
{
// Where juce::URL::getDomain starts reading the host: after a scheme that is followed by "://"
// (letters, digits, "+", "-", "."), then after every "/".
int findStartOfHost (const juce::String& address)
{
    int start = 0;

    while (juce::CharacterFunctions::isLetterOrDigit (address[start])
           || address[start] == '+' || address[start] == '-' || address[start] == '.')
        ++start;

    start = address.substring (start).startsWith ("://") ? start + 1 : 0;

    while (address[start] == '/')
        ++start;

    return start;
}
} // namespace

bool isMakerHost (const juce::String& url)
{
    const juce::URL parsed (url);
    const auto host = parsed.getDomain();
    const juce::String bareHost (makerHost);

    if (host != bareHost && host != "www." + bareHost)
        return false;

    // getDomain stops at the first ":", so "maker:x@elsewhere" would read as the maker's host
    // while a browser opens "elsewhere"; any "@" before the path is refused.
    const auto address = parsed.toString (false);
    return ! address.substring (findStartOfHost (address)).upToFirstOccurrenceOf ("/", false, false).containsChar ('@');
}
