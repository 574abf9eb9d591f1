#include "common/FreshHome.h"
#include "common/LoopbackServer.h"
#include "common/MessagePump.h"

#include "common/TrustedLinks.h"

#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
using Reply = LoopbackServer::Reply;
using UpdateCheck::Step;

const juce::String trustedUrl = juce::String ("https://") + makerHost + "/tamsel-delay";
const juce::String newerFeed = R"({"version": "1.2.0", "url": ")" + trustedUrl + R"(", "notes": "n"})";

using WorkerLifetime = FreshHome;

// Runs the exit probe against the feed and gives its wait status, or nothing when it hung.
std::optional<int> runExitProbe (const juce::String& feedUrl)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    const std::string program = TAMSEL_UPDATE_EXIT_PROBE;
    const std::string url = feedUrl.toStdString();
    char* arguments[] = { const_cast<char*> (program.c_str()), const_cast<char*> (url.c_str()), nullptr };

    pid_t child = 0;
    const auto spawned = posix_spawn (&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy (&actions);

    if (spawned != 0)
        return std::nullopt;

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) hangGuardMs;
    int status = 0;

    while (waitpid (child, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() > end)
        {
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            return std::nullopt;
        }

        juce::Thread::sleep (5);
    }

    return status;
}
} // namespace

// The owner of the update threads ends while a check is at each of its steps: the thread ends
// within the wait, and what the check had not done by then stays undone.
TEST_F (WorkerLifetime, EndingTheOwnerStopsARunningCheckAtEveryStep)
{
    // Padded far beyond what is read, and sent faster than the client's lowest accepted rate, so
    // that only a cancel ends this fetch within minutes.
    auto slowAnswer = Reply::json (newerFeed + juce::String::repeatedString (" ", 70000));
    slowAnswer.bytesPerSecond = 200;

    struct Case
    {
        const char* name;
        Reply reply;
        std::optional<Step> pauseAt; // the worker waits there until the owner has begun to end
        int requests;
        bool written;
    };

    const Case cases[] = {
        { "before connecting", Reply::json (newerFeed), Step::connect, 0, false },
        { "during a request that is never answered", Reply::neverAnswer(), std::nullopt, 1, false },
        { "while the answer comes in slowly", slowAnswer, std::nullopt, 1, false },
        { "after the answer, before the cache write", Reply::json (newerFeed), Step::write, 1, false },
        { "after the cache write, before the post", Reply::json (newerFeed), Step::post, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        cacheFile().deleteFile();

        LoopbackServer server ([&c] (const juce::String&)
                               { return c.reply; });
        auto deliveries = std::make_shared<std::atomic<int>> (0);
        juce::WaitableEvent paused, resume;

        auto workers = std::make_unique<UpdateCheck::Workers> ([&] (Step step)
                                                               {
                                                                   if (step == c.pauseAt)
                                                                   {
                                                                       paused.signal();
                                                                       resume.wait (hangGuardMs);
                                                                   } });
        const juce::ScopeGuard release { [&]
                                         {
                                             resume.signal();
                                             workers.reset();
                                         } };

        UpdateCheck::checkAsync (
            *workers,
            "1.1.5",
            [deliveries] (UpdateCheck::Info)
            { ++*deliveries; },
            server.url ("/feed.json"));

        if (c.pauseAt.has_value())
            ASSERT_TRUE (paused.wait (hangGuardMs));
        else
            ASSERT_TRUE (dispatchMessagesUntil ([&]
                                                { return server.getRequestCount() == 1; },
                                                hangGuardMs));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        workers->signalStop();
        resume.signal();
        const auto ended = workers->waitForStop (hangGuardMs);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        workers.reset();

        EXPECT_TRUE (ended);
        dispatchPendingMessages();
        EXPECT_EQ (deliveries->load(), 0);
        EXPECT_EQ (server.getRequestCount(), c.requests);
        EXPECT_EQ (cached ("latest"), c.written ? "1.2.0" : "");
        EXPECT_FALSE (cached ("lastCheck").isEmpty());

        std::cout << "[ figure   ] owner's end " << c.name << ": " << juce::String (elapsed, 1) << " ms" << std::endl;
    }
}

// A program that starts a check and returns from main at once ends cleanly each time: its
// processor, the last holder of the update threads, stops the check before the framework and the
// network libraries shut down.
TEST_F (WorkerLifetime, AProgramThatEndsWhileACheckStartsExitsWithoutACrash)
{
    LoopbackServer answering ([] (const juce::String&)
                              { return Reply::json (newerFeed); });
    LoopbackServer silent ([] (const juce::String&)
                           { return Reply::neverAnswer(); });

    for (int run = 0; run < 36; ++run)
    {
        const auto status = runExitProbe ((run % 2 == 0 ? answering : silent).url ("/feed.json"));
        ASSERT_TRUE (status.has_value()) << "run " << run << " did not end";
        EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 0)
            << "run " << run << ": " << (WIFSIGNALED (*status) ? "signal " + std::to_string (WTERMSIG (*status)) : "exit status " + std::to_string (WEXITSTATUS (*status)));
    }
}
