#include "update/UpdateCheck.h"

#include "common/Product.h"
#include "common/TextFiles.h"
#include "common/TrustedLinks.h"

#include <juce_events/juce_events.h>

#include <limits>

namespace UpdateCheck
{
const juce::String updateFeedUrl ("https://" TAMSEL_MAKER_HOST "/updates/tamsel-delay.json");

namespace
{
    constexpr int connectionTimeoutMs = 5000;
    constexpr int redirectsToFollow = 3;
    constexpr int feedCharacters = 4096;
    constexpr int notesCharacters = 160;

    // The framework decodes at most 4 bytes into one character, so this holds far more than
    // feedCharacters in any encoding; a body beyond it is not read, however long it claims or
    // turns out to be.
    constexpr int feedBytes = 65536;

    juce::String readFeedText (juce::InputStream& stream)
    {
        juce::MemoryOutputStream bytes;
        bytes.writeFromInputStream (stream, feedBytes + 1);
        auto size = bytes.getDataSize();

        if (size > (size_t) feedBytes)
        {
            size = (size_t) feedBytes;

            // A cut inside a multi-byte UTF-8 sequence would fail the framework's UTF-8 test and
            // decode the whole text as Windows-1252; end before the last sequence instead.
            const auto* data = static_cast<const juce::uint8*> (bytes.getData());

            for (size_t back = 1; back <= 4; ++back)
            {
                const auto byte = data[size - back];

                if ((byte & 0xc0) != 0x80)
                {
                    if (byte >= 0xc0)
                        size -= back;

                    break;
                }
            }
        }

        return juce::String::createStringFromData (bytes.getData(), (int) size).substring (0, feedCharacters);
    }

    // String::getIntValue's reading (leading white space, an optional "-" or "+", then digits up
    // to the first other character), but saturating at the limits of int instead of wrapping, so
    // that a longer number still compares as a larger one.
    juce::int64 readVersionPart (const juce::String& part)
    {
        constexpr juce::int64 limit = std::numeric_limits<int>::max();
        auto text = part.getCharPointer().findEndOfWhitespace();
        const bool negative = *text == '-';

        if (negative || *text == '+')
            ++text;

        juce::int64 value = 0;

        for (auto c = *text; c >= '0' && c <= '9'; c = *++text)
            value = juce::jmin (limit + 1, value * 10 + (c - '0'));

        return negative ? -value : juce::jmin (limit, value);
    }
} // namespace

juce::File getUpdatesFile (const juce::String& product)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (product);
    folder.createDirectory();
    return folder.getChildFile ("updates.xml");
}

std::unique_ptr<juce::XmlElement> loadUpdatesXml (const juce::String& product)
{
    auto parsed = parseXmlFile (getUpdatesFile (product));

    if (parsed != nullptr && parsed->getTagName().equalsIgnoreCase ("updates"))
        return parsed;

    return std::make_unique<juce::XmlElement> ("updates");
}

void writeUpdatesXml (const juce::XmlElement& updates, const juce::String& product)
{
    // The file must read back as it was written. A cache that would not (a hand-edited one that
    // the writer spells longer than it was read) keeps only the checker's own attributes, and of
    // those only the ones that still let it read back.
    const auto isReadable = [] (const juce::XmlElement& element)
    { return isSafeXmlText (element.toString()); };

    if (isReadable (updates))
    {
        updates.writeTo (getUpdatesFile (product), juce::XmlElement::TextFormat());
        return;
    }

    juce::XmlElement own (updates.getTagName());

    for (const auto* name : { "lastCheck", "latest", "url", "notes", "dismissed" })
    {
        if (updates.hasAttribute (name))
        {
            own.setAttribute (name, updates.getStringAttribute (name));

            if (! isReadable (own))
                own.removeAttribute (name);
        }
    }

    own.writeTo (getUpdatesFile (product), juce::XmlElement::TextFormat());
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsA = juce::StringArray::fromTokens (a.trim(), ".", "");
    const auto partsB = juce::StringArray::fromTokens (b.trim(), ".", "");
    const auto count = juce::jmax (partsA.size(), partsB.size());

    for (int i = 0; i < count; ++i)
    {
        const auto x = i < partsA.size() ? readVersionPart (partsA[i]) : 0;
        const auto y = i < partsB.size() ? readVersionPart (partsB[i]) : 0;

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}

bool isTrustedUpdateUrl (const juce::String& url)
{
    return url.startsWith ("https://") && isTrustedLink (url);
}

std::optional<Info> getCachedInfo (const juce::String& currentVersion)
{
    const auto updates = loadUpdatesXml (productName);
    const auto latest = updates->getStringAttribute ("latest");
    const auto url = updates->getStringAttribute ("url");

    if (latest.isEmpty()
        || compareVersions (latest, currentVersion) != 1
        || latest == updates->getStringAttribute ("dismissed")
        || ! isTrustedUpdateUrl (url))
        return std::nullopt;

    return Info { latest, url, updates->getStringAttribute ("notes") };
}

bool isCheckDue (juce::int64 lastCheck, juce::int64 now) noexcept
{
    juce::int64 elapsed = 0;

    // The difference of two arbitrary stored values can leave the 64-bit range; its sign then
    // follows lastCheck's.
    if (__builtin_sub_overflow (now, lastCheck, &elapsed))
        return lastCheck < 0;

    return elapsed >= checkInterval;
}

void checkAsync (Workers& workers, const juce::String& currentVersion, Callback callback, const juce::String& feedUrl)
{
    {
        const auto updates = loadUpdatesXml (productName);
        const auto lastCheck = updates->getStringAttribute ("lastCheck").getLargeIntValue();

        if (! isCheckDue (lastCheck, juce::Time::currentTimeMillis()))
            return;

        // Recorded before the fetch, so a failed or hanging fetch is not retried until the next
        // interval has passed.
        updates->setAttribute ("lastCheck", juce::String (juce::Time::currentTimeMillis()));
        writeUpdatesXml (*updates, productName);
    }

    workers.launch ([product = productName, feedUrl, currentVersion, callback = std::move (callback)] (Job& job)
                    { fetchLatest (job, product, feedUrl, currentVersion, callback); });
}

void fetchLatest (const Job& job,
                  const juce::String& product,
                  const juce::String& feedUrl,
                  const juce::String& currentVersion,
                  const Callback& callback)
{
    if (! job.mayTake (Step::connect))
        return;

    const auto stream = job.connect (juce::URL (feedUrl), connectionTimeoutMs, redirectsToFollow);

    if (stream == nullptr)
        return;

    // The status is not looked at: an error page fails validation like any other body.
    const auto feed = juce::JSON::parse (readFeedText (*stream));
    const auto version = feed.getProperty ("version", {}).toString().trim();
    const auto url = feed.getProperty ("url", {}).toString().trim();
    const auto notes = feed.getProperty ("notes", {}).toString().trim().substring (0, notesCharacters);

    if (version.isEmpty() || ! version.containsOnly ("0123456789.") || ! isTrustedUpdateUrl (url))
        return;

    // Every valid answer is cached, also one that is not newer, so that a release the maker
    // withdrew no longer shows at the next start.
    if (! job.mayTake (Step::write))
        return;

    const auto updates = loadUpdatesXml (product);
    updates->setAttribute ("latest", version);
    updates->setAttribute ("url", url);
    updates->setAttribute ("notes", notes);
    writeUpdatesXml (*updates, product);

    if (compareVersions (version, currentVersion) == 1
        && version != updates->getStringAttribute ("dismissed")
        && job.mayTake (Step::post))
        juce::MessageManager::callAsync ([callback, info = Info { version, url, notes }]
                                         { deliverInfo (callback, info); });
}

void deliverInfo (const Callback& callback, const Info& info)
{
    if (callback)
        callback (info);
}
} // namespace UpdateCheck
