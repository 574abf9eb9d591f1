#include "common/FreshHome.h"
#include "common/LoopbackServer.h"
#include "common/MessagePump.h"

#include "common/TrustedLinks.h"

#include <mutex>

namespace
{
using NoTraffic = FreshHome;
using Reply = LoopbackServer::Reply;

// Sets a variable for one scope and puts the old value back.
struct ScopedEnvironment
{
    ScopedEnvironment (const char* nameToUse, const juce::String& value)
        : name (nameToUse)
        , old (std::getenv (nameToUse))
    {
        setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment() { setenv (name, old.toRawUTF8(), 1); }

    const char* name;
    juce::String old;
};
} // namespace

// Every test program sends the requests of the HTTP client to a closed local port unless they go
// to this machine (tests/common/TestMain.cpp), so the editors that tests build never fetch the
// real feed. This checks that the client under the update check honours it: the real feed
// address reaches the local proxy as a tunnel request, without a name lookup of its own, and
// with the closed port the fetch ends at once.
TEST_F (NoTraffic, TheRealFeedAddressOnlyReachesTheLocalProxy)
{
    EXPECT_EQ (juce::String (std::getenv ("https_proxy")), "http://127.0.0.1:9");

    std::mutex lock;
    juce::StringArray asked;
    LoopbackServer proxy ([&] (const juce::String& target)
                          {
                              const std::scoped_lock scoped (lock);
                              asked.add (target);
                              return Reply::withBody ("403 Forbidden", "text/plain", "", 0); });

    int deliveries = 0;
    const UpdateCheck::Callback count = [&deliveries] (UpdateCheck::Info)
    { ++deliveries; };
    UpdateCheck::Workers workers;

    {
        const ScopedEnvironment viaProxy ("https_proxy", proxy.url (""));
        fetchOnce (workers, UpdateCheck::updateFeedUrl, count);
    }

    {
        const std::scoped_lock scoped (lock);
        EXPECT_EQ (asked, juce::StringArray (juce::String (makerHost) + ":443"));
    }

    const auto start = juce::Time::getMillisecondCounter();
    fetchOnce (workers, UpdateCheck::updateFeedUrl, count);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 4000u) << "well before the connection's five-second time-out";

    dispatchPendingMessages();
    EXPECT_EQ (deliveries, 0);
    EXPECT_FALSE (cacheFile().existsAsFile());
}
