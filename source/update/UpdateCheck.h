#pragma once

#include "update/UpdateWorkers.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

// The update checker: free functions around one small cache file. Nothing is kept in memory
// between calls; every operation reads the file afresh and every writer rewrites all of it.
namespace UpdateCheck
{
// A newer release: its version (digits and "."), a trusted download address and the notes.
struct Info
{
    juce::String version;
    juce::String url;
    juce::String notes;
};

// Runs on the message thread with the newer release a check found.
using Callback = std::function<void (Info)>;

extern const juce::String updateFeedUrl;

// Milliseconds between two checks.
inline constexpr juce::int64 checkInterval = 43200000;

// "updates.xml" in the product's folder under the user's application data (the folder is
// created on every call).
juce::File getUpdatesFile (const juce::String& product);

// The cache's root element (tag "updates" in any letter case) with everything it holds, or a
// fresh empty "updates" element when the file is missing, broken or foreign.
std::unique_ptr<juce::XmlElement> loadUpdatesXml (const juce::String& product);

// Writes the element over the product's cache file; a failed write is ignored.
void writeUpdatesXml (const juce::XmlElement& updates, const juce::String& product);

// -1 when a is older than b, 0 when equal, 1 when a is newer; parts split at ".", compared
// as integers, missing parts read 0.
int compareVersions (const juce::String& a, const juce::String& b);

// Exactly "https://" in front, and a trusted link (isTrustedLink).
bool isTrustedUpdateUrl (const juce::String& url);

// The cached newer release, unless it is not newer than currentVersion, was dismissed or
// points elsewhere.
std::optional<Info> getCachedInfo (const juce::String& currentVersion);

// A check is due once now is at least checkInterval past lastCheck; a lastCheck in the
// future (the clock was turned back) waits until checkInterval past it.
bool isCheckDue (juce::int64 lastCheck, juce::int64 now) noexcept;

// When due: records the time of this check, then fetches the feed on a thread of the workers'
// and hands a newer release to the callback on the message thread. Returns at once.
// The feed address is updateFeedUrl everywhere but in tests.
void checkAsync (Workers& workers,
                 const juce::String& currentVersion,
                 Callback callback,
                 const juce::String& feedUrl = updateFeedUrl);

// The worker's body: one fetch, validation, the cache write and the post of a newer release.
// It stops at the first step the job refuses.
void fetchLatest (const Job& job,
                  const juce::String& product,
                  const juce::String& feedUrl,
                  const juce::String& currentVersion,
                  const Callback& callback);

// The delivery on the message thread.
void deliverInfo (const Callback& callback, const Info& info);
} // namespace UpdateCheck
