#include "common/TrustedLinks.h"

#include <cstring>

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

bool isPlainUriText (const juce::String& url)
{
    static constexpr const char* allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                           "-._~:/?#[]@!&()*+,;=";

    for (auto p = url.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '%')
        {
            if (juce::CharacterFunctions::getHexDigitValue (p[0]) < 0 || juce::CharacterFunctions::getHexDigitValue (p[1]) < 0)
                return false;

            p += 2;
        }
        else if (c >= 0x80 || std::strchr (allowed, (int) c) == nullptr)
        {
            return false;
        }
    }

    return true;
}

bool isTrustedLink (const juce::String& url)
{
    return isPlainUriText (url) && isMakerHost (url);
}
