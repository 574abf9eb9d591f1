/*
 * Exercises the update feed fetch end to end against a loopback HTTP server that answers on its
 * own thread. Each test routes a path to a canned reply, starts a fetch with fetchOnce or
 * checkAsync, pumps the message thread, and then inspects the cached updates file and the callback
 * deliveries. Every recorder callback shares one Deliveries record with the test through a
 * shared_ptr. The routes map sits behind a lock because the server's handler reads it while the
 * test thread writes it.
 */
#include "common/FreshHome.h"
#include "common/LoopbackServer.h"
#include "common/MessagePump.h"
#include "common/Product.h"

#include "common/TrustedLinks.h"

#include <map>
#include <optional>
#include <random>

namespace
{
using Reply = LoopbackServer::Reply;
using UpdateCheck::Info;

// An https address on makerHost with a path. The accepted cases expect this value to be cached and
// delivered unchanged as the url.
const juce::String trustedUrl = juce::String ("https://") + makerHost + "/tamsel-delay";

// version and url are vars so that cases can send numbers or lists instead of strings. notes is
// set only when given, so "no notes" sends no key at all.
juce::String feed (const juce::var& version, const juce::var& url, const std::optional<juce::String>& notes = std::nullopt)
{
    // The object is handed to a juce::var, which reference-counts it, so there is no delete here.
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", version);
    object->setProperty ("url", url);

    if (notes.has_value())
        object->setProperty ("notes", *notes);

    // The second argument asks for the whole JSON on one line.
    return juce::JSON::toString (juce::var (object), true);
}

// Records what the update callback received across one fetch, so the test can check how many
// deliveries came, on which thread, and with what values.
struct Deliveries
{
    int count = 0;
    // Starts true and is ANDed on every call, so a single delivery off the message thread leaves
    // it false for the rest of the case.
    bool allOnMessageThread = true;
    Info last;
};

class FetchTest : public FreshHome
{
protected:
    // Replaces any earlier reply for the same path. The lock is needed because the server's
    // handler reads routes on its own thread.
    void route (const juce::String& path, const Reply& reply)
    {
        const juce::ScopedLock lock (routesLock);
        routes[path] = reply;
    }

    // The lambda captures a copy of the shared_ptr. Every callback therefore writes to the record
    // the test reads, and that record lives as long as any callback holding it.
    UpdateCheck::Callback recorder()
    {
        return [deliveries = deliveries] (Info info)
        {
            ++deliveries->count;
            deliveries->allOnMessageThread = deliveries->allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            deliveries->last = std::move (info);
        };
    }

    // One fetch on a worker thread, then every post it made is delivered on this thread (the
    // message thread).
    void fetch (const juce::String& path)
    {
        fetchOnce (workers, server.url (path), recorder());
        dispatchPendingMessages();
    }

    // Writes a known starting cache: lastCheck "5" and an older release 1.1.9 with its own url and
    // notes. The cases then see exactly which attributes a fetch replaces. A nullptr argument
    // writes no dismissed attribute at all.
    static void resetCache (const char* dismissed)
    {
        juce::XmlElement updates ("updates");
        updates.setAttribute ("lastCheck", "5");
        updates.setAttribute ("latest", "1.1.9");
        updates.setAttribute ("url", trustedUrl + "/old");
        updates.setAttribute ("notes", "older");

        if (dismissed != nullptr)
            updates.setAttribute ("dismissed", dismissed);

        UpdateCheck::writeUpdatesXml (updates, productName);
    }

    std::shared_ptr<Deliveries> deliveries = std::make_shared<Deliveries>();
    juce::CriticalSection routesLock;
    std::map<juce::String, Reply> routes;
    // Any path without a route gets a 404 with an empty body.
    LoopbackServer server { [this] (const juce::String& path)
                            {
                                const juce::ScopedLock lock (routesLock);
                                const auto found = routes.find (path);
                                return found != routes.end() ? found->second : Reply::withBody ("404 Not Found", "text/plain", "", 0);
                            } };

    // after the servers, so a check still running ends before they go
    UpdateCheck::Workers workers;
};

TEST_F (FetchTest, EveryValidAnswerIsCachedAndOnlyANewerUndismissedOneIsPosted)
{
    juce::String longNotes;

    // Each piece "Change NN " is 10 characters, so 30 pieces make 300. The newer-release case
    // expects the trimmed text cut to its first 160 characters.
    for (int i = 0; i < 30; ++i)
        longNotes << "Change " << juce::String (i).paddedLeft ('0', 2) << " "; // 300 characters

    // check marks, 3 bytes each: the body passes what is read in the middle of one
    const auto nonAscii = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x93")), 25000);

    // The fixed seed 7 makes the random binary body the same on every run.
    std::vector<char> binary (20000);
    std::mt19937 random (7);
    for (auto& byte : binary)
        byte = (char) (random() & 0xff);

    const auto htmlPage = juce::String ("<!DOCTYPE html><html><head><title>500 Internal Server Error</title></head>"
                                        "<body><h1>Internal Server Error</h1></body></html>");
    // Neither of these is ever closed, so no complete JSON value can be parsed from them.
    const juce::String nested = juce::String::repeatedString ("[", 100000);
    const juce::String deepObject = juce::String::repeatedString ("{\"a\":", 2000);

    struct Expected
    {
        juce::String latest, url, notes;
    };

    struct Case
    {
        const char* name;
        Reply reply;
        const char* dismissed;
        std::optional<Expected> written; // nothing: the cache stays as it was
        bool posted;
    };

    // The head is cut just after the last "Content-Length: " and given 10^12 bytes, far more than
    // the body really holds.
    auto lyingLength = Reply::json (feed ("1.3", trustedUrl, "n"));
    lyingLength.head = lyingLength.head.upToLastOccurrenceOf ("Content-Length: ", true, false) + "1000000000000";
    lyingLength.lingerMs = 300; // the client has the body before the connection ends early

    // Read against the expectations, these cases show several rules. Posting needs a version
    // strictly newer than the running 1.1.5. A dismissal suppresses only identical text, so
    // dismissed "1.2" does not hide "1.2.0". The status code is not checked, as the 404 carrying a
    // feed shows. A complete feed followed by padding or extra UTF-8 is accepted, while notes of
    // 9900 characters are rejected.
    const Case cases[] = {
        { "length far beyond the body", lyingLength, nullptr, Expected { "1.3", trustedUrl, "n" }, true },
        { "newer release", Reply::json (feed ("1.2.0", trustedUrl, "  " + longNotes + "\n")), nullptr, Expected { "1.2.0", trustedUrl, longNotes.substring (0, 160) }, true },
        { "padded values", Reply::json (feed (" 1.2.0\t", " " + trustedUrl + " ", " Notes ")), nullptr, Expected { "1.2.0", trustedUrl, "Notes" }, true },
        { "running version", Reply::json (feed ("1.1.5", trustedUrl, "same")), nullptr, Expected { "1.1.5", trustedUrl, "same" }, false },
        { "older version", Reply::json (feed ("1.0", trustedUrl, "old")), nullptr, Expected { "1.0", trustedUrl, "old" }, false },
        { "dismissed version", Reply::json (feed ("1.2.0", trustedUrl, "n")), "1.2.0", Expected { "1.2.0", trustedUrl, "n" }, false },
        { "another version dismissed", Reply::json (feed ("1.2.0", trustedUrl, "n")), "1.2", Expected { "1.2.0", trustedUrl, "n" }, true },
        { "lone point", Reply::json (feed (".", trustedUrl, "n")), nullptr, Expected { ".", trustedUrl, "n" }, false },
        { "no notes", Reply::json (feed ("1.3", trustedUrl)), nullptr, Expected { "1.3", trustedUrl, "" }, true },
        { "version as a number", Reply::json ("{\"version\": 2, \"url\": \"" + trustedUrl + "\"}"), nullptr, Expected { "2", trustedUrl, "" }, true },
        { "error status with a feed", Reply::withBody ("404 Not Found", "application/json", feed ("1.3", trustedUrl).toRawUTF8(), feed ("1.3", trustedUrl).getNumBytesAsUTF8()), nullptr, Expected { "1.3", trustedUrl, "" }, true },
        { "feed then padding to 10000", Reply::json (feed ("1.3", trustedUrl, "n").paddedRight (' ', 10000)), nullptr, Expected { "1.3", trustedUrl, "n" }, true },
        { "UTF-8 text beyond what is read", Reply::json (feed ("1.3", trustedUrl, juce::CharPointer_UTF8 ("Gr\xc3\xb6\xc3\x9f"
                                                                                                          "er \xe2\x9c\x93"))
                                                         + nonAscii),
          nullptr,
          Expected { "1.3", trustedUrl, juce::CharPointer_UTF8 ("Gr\xc3\xb6\xc3\x9f"
                                                                "er \xe2\x9c\x93") },
          true },
        { "pre-release", Reply::json (feed ("1.2-beta", trustedUrl, "n")), nullptr, std::nullopt, false },
        { "letter first", Reply::json (feed ("v1.2", trustedUrl, "n")), nullptr, std::nullopt, false },
        { "inner space", Reply::json (feed ("1 .2", trustedUrl, "n")), nullptr, std::nullopt, false },
        { "empty version", Reply::json (feed ("", trustedUrl, "n")), nullptr, std::nullopt, false },
        { "no version", Reply::json ("{\"url\": \"" + trustedUrl + "\"}"), nullptr, std::nullopt, false },
        { "version as a list", Reply::json ("{\"version\": [1, 2], \"url\": \"" + trustedUrl + "\"}"), nullptr, std::nullopt, false },
        { "plain http", Reply::json (feed ("1.3", "http://" + juce::String (makerHost) + "/x")), nullptr, std::nullopt, false },
        { "another host", Reply::json (feed ("1.3", "https://evil.example/" + juce::String (makerHost))), nullptr, std::nullopt, false },
        { "user information", Reply::json (feed ("1.3", "https://" + juce::String (makerHost) + ":443@evil.example/")), nullptr, std::nullopt, false },
        { "url as a number", Reply::json ("{\"version\": \"1.3\", \"url\": 7}"), nullptr, std::nullopt, false },
        { "a list of feeds", Reply::json ("[" + feed ("1.3", trustedUrl) + "]"), nullptr, std::nullopt, false },
        { "empty body", Reply::json (""), nullptr, std::nullopt, false },
        { "html error page", Reply::withBody ("500 Internal Server Error", "text/html", htmlPage.toRawUTF8(), htmlPage.getNumBytesAsUTF8()), nullptr, std::nullopt, false },
        { "10000 characters", Reply::json (feed ("1.3", trustedUrl, juce::String::repeatedString ("n", 9900))), nullptr, std::nullopt, false },
        { "deep lists", Reply::json (nested), nullptr, std::nullopt, false },
        { "deep objects", Reply::json (deepObject), nullptr, std::nullopt, false },
        { "binary", Reply::withBody ("200 OK", "application/octet-stream", binary.data(), binary.size()), nullptr, std::nullopt, false },
    };

    // Each case resets the cache and the deliveries and replaces the route, so no case sees what
    // an earlier one left behind.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resetCache (c.dismissed);
        // Taken before the fetch so that a rejected answer can be shown to leave the file byte for
        // byte unchanged.
        const auto before = cacheText();
        *deliveries = {};
        route ("/feed.json", c.reply);

        fetch ("/feed.json");

        if (c.written.has_value())
        {
            EXPECT_EQ (cached ("latest"), c.written->latest);
            EXPECT_EQ (cached ("url"), c.written->url);
            EXPECT_EQ (cached ("notes"), c.written->notes);
            // lastCheck stays "5" because fetchOnce writes only the answer. Recording the check
            // time belongs to checkAsync, as the next tests show.
            EXPECT_EQ (cached ("lastCheck"), "5");
            // A dismissal set before the fetch survives it unchanged.
            EXPECT_EQ (cached ("dismissed"), c.dismissed != nullptr ? c.dismissed : "");
        }
        else
        {
            EXPECT_EQ (cacheText(), before);
        }

        EXPECT_EQ (deliveries->count, c.posted ? 1 : 0);

        // Guarded by count == 1, so a missing delivery is reported once above rather than compared
        // against a default Info. Every posted case also has written set.
        if (c.posted && deliveries->count == 1)
        {
            EXPECT_EQ (deliveries->last.version, c.written->latest);
            EXPECT_EQ (deliveries->last.url, c.written->url);
            EXPECT_EQ (deliveries->last.notes, c.written->notes);
        }
    }

    // a newer notice that was cached is gone once the feed names the running version again
    route ("/feed.json", Reply::json (feed ("1.1.5", trustedUrl)));
    // resetCache leaves latest 1.1.9, which is newer than 1.1.5, so the cache offers it. Once the
    // fetch stores 1.1.5 as latest, nothing newer remains to offer.
    resetCache (nullptr);
    ASSERT_TRUE (UpdateCheck::getCachedInfo ("1.1.5").has_value());
    fetch ("/feed.json");
    EXPECT_FALSE (UpdateCheck::getCachedInfo ("1.1.5").has_value());
}

// /b1 leads through a1, a2 and a3 to the feed: four redirects, so the answer is rejected and the
// cache keeps 1.1.9. /a1 takes three redirects and is accepted.
TEST_F (FetchTest, RedirectsAreFollowedThreeDeep)
{
    route ("/feed.json", Reply::json (feed ("1.3", trustedUrl, "found")));
    route ("/a1", Reply::redirect ("/a2"));
    route ("/a2", Reply::redirect ("/a3"));
    // An absolute address, unlike the relative ones above, so both forms of redirect target are
    // exercised.
    route ("/a3", Reply::redirect (server.url ("/feed.json")));
    route ("/b1", Reply::redirect ("/a1"));

    resetCache (nullptr);
    fetch ("/b1");
    EXPECT_EQ (cached ("latest"), "1.1.9");
    EXPECT_EQ (deliveries->count, 0);

    fetch ("/a1");
    EXPECT_EQ (cached ("latest"), "1.3");
    EXPECT_EQ (deliveries->count, 1);
}

TEST_F (FetchTest, ADueCheckRecordsItsTimeThenFetchesOnAWorkerAndDeliversOnTheMessageThread)
{
    // Atomic because the server writes it on its own thread. The value -1 means no request has
    // arrived yet.
    std::atomic<juce::int64> lastCheckSeenByServer { -1 };
    LoopbackServer recordingServer ([&] (const juce::String&)
                                    {
                                        // Read inside the request itself, this shows that
                                        // lastCheck was already stored before the feed was asked
                                        // for.
                                        lastCheckSeenByServer = cached ("lastCheck").getLargeIntValue();
                                        return Reply::json (feed ("1.2.0", trustedUrl, "notes")); });

    const auto before = juce::Time::currentTimeMillis();
    UpdateCheck::checkAsync (workers, "1.1.5", recorder(), recordingServer.url ("/feed.json"));
    const auto after = juce::Time::currentTimeMillis();
    // Checked right after checkAsync returns: nothing may be delivered before the message thread
    // runs.
    EXPECT_EQ (deliveries->count, 0);

    ASSERT_TRUE (waitUntil ([&]
                            { return deliveries->count > 0; }));
    // The stored time lies between the two clock readings taken around checkAsync, so it was
    // written before checkAsync returned.
    EXPECT_GE (lastCheckSeenByServer.load(), before);
    EXPECT_LE (lastCheckSeenByServer.load(), after);
    EXPECT_EQ (cached ("lastCheck").getLargeIntValue(), lastCheckSeenByServer.load());
    EXPECT_EQ (cached ("latest"), "1.2.0");
    EXPECT_TRUE (deliveries->allOnMessageThread);
    EXPECT_EQ (deliveries->last.version, "1.2.0");
    EXPECT_EQ (deliveries->last.url, trustedUrl);
    EXPECT_EQ (deliveries->last.notes, "notes");

    // a second editor within twelve hours starts nothing
    const auto cache = cacheText();
    // The cache now holds a lastCheck of moments ago, so this second call must find the check not
    // due.
    UpdateCheck::checkAsync (workers, "1.1.5", recorder(), recordingServer.url ("/feed.json"));
    // The condition never becomes true, so this simply runs the message loop for 200 ms to let any
    // stray work show itself.
    dispatchMessagesUntil ([]
                           { return false; },
                           200);
    EXPECT_EQ (recordingServer.getRequestCount(), 1);
    EXPECT_EQ (cacheText(), cache);
    EXPECT_EQ (deliveries->count, 1);
}

TEST_F (FetchTest, TheStoredTimeDecidesWhetherACheckIsDue)
{
    // The feed names the running version, so even due checks post nothing, which the last line of
    // the test confirms.
    route ("/feed.json", Reply::json (feed ("1.1.5", trustedUrl)));
    const auto now = juce::Time::currentTimeMillis();

    struct Case
    {
        std::optional<juce::String> lastCheck;
        bool due;
    };

    // 43200000 ms is twelve hours, and 60000 ms moves the stored time one minute either side of
    // that boundary. A stored time an hour in the future is not due. A missing, empty or
    // non-numeric time counts as due.
    const Case cases[] = {
        { std::nullopt, true },
        { "", true },
        { "not a number", true },
        { juce::String (now - 43200000 - 60000), true },
        { juce::String (now - 43200000 + 60000), false },
        { juce::String (now + 3600000), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lastCheck.value_or ("(none)"));
        // A fresh element with no latest, so seeing "1.1.5" below proves the worker wrote its
        // answer.
        juce::XmlElement updates ("updates");

        if (c.lastCheck.has_value())
            updates.setAttribute ("lastCheck", *c.lastCheck);

        UpdateCheck::writeUpdatesXml (updates, productName);
        const auto before = cacheText();
        const auto requests = server.getRequestCount();

        UpdateCheck::checkAsync (workers, "1.1.5", recorder(), server.url ("/feed.json"));

        if (c.due)
        {
            // Checked before waiting, because a due check stores its time before checkAsync
            // returns.
            EXPECT_GE (cached ("lastCheck").getLargeIntValue(), now);
            // the worker's last touch of the file is its write of the answer
            EXPECT_TRUE (waitUntil ([]
                                    { return cached ("latest") == "1.1.5"; }));
            EXPECT_EQ (server.getRequestCount(), requests + 1);
        }
        else
        {
            EXPECT_EQ (cacheText(), before);
            EXPECT_EQ (server.getRequestCount(), requests);
        }
    }

    dispatchPendingMessages();
    EXPECT_EQ (deliveries->count, 0);
}

TEST_F (FetchTest, AServerThatNeverAnswersIsLeftAfterTheTimeOut)
{
    route ("/feed.json", Reply::neverAnswer());

    // The caller never waits for the network, and the worker gives up after the connection's
    // five-second time-out: the bounds sit well away from both, because a busy machine only ever
    // makes each of them later.
    const auto start = juce::Time::getMillisecondCounter();
    UpdateCheck::checkAsync (workers, "1.1.5", recorder(), server.url ("/feed.json"));
    // The counter is unsigned 32-bit, hence the u suffix on the bound.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 4000u);
    // The check time is stored even though the request will never be answered.
    EXPECT_FALSE (cached ("lastCheck").isEmpty());

    ASSERT_TRUE (server.waitForAbandonedRequest (hangGuardMs));
    const auto waited = juce::Time::getMillisecondCounter() - start;
    EXPECT_GE (waited, 4000u);
    EXPECT_LT (waited, 30000u);

    dispatchMessagesUntil ([]
                           { return false; },
                           100);
    EXPECT_EQ (deliveries->count, 0);
    // Nothing was ever written, since the fresh cache had no latest and the fetch gave up without
    // an answer.
    EXPECT_TRUE (cached ("latest").isEmpty());
}
TEST_F (FetchTest, ADeeplyNestedAnswerIsParsedOnTheWorkersOwnStack)
{
    // about as deep as a complete answer within 4096 characters can be
    const auto nesting = juce::String::repeatedString ("[", 1950) + juce::String::repeatedString ("]", 1950);
    // 1950 bracket pairs make 3900 characters; the assertion below checks that the whole body
    // still fits in 4096.
    const auto body = "{\"version\": \"1.3\", \"url\": \"" + trustedUrl + "\", \"extra\": " + nesting + "}";
    ASSERT_LE (body.length(), 4096);
    route ("/feed.json", Reply::json (body));

    // Going through checkAsync means the parse runs on a worker thread rather than on this test's
    // thread.
    UpdateCheck::checkAsync (workers, "1.1.5", recorder(), server.url ("/feed.json"));

    ASSERT_TRUE (waitUntil ([&]
                            { return deliveries->count > 0; }));
    EXPECT_EQ (deliveries->last.version, "1.3");
    EXPECT_EQ (cached ("latest"), "1.3");
}
} // namespace
