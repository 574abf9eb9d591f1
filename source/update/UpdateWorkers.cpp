#include "update/UpdateWorkers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace UpdateCheck
{
// What the owner and its threads share. The threads hold it too, so a thread that outlives the
// owner's wait still finds it.
struct WorkerState
{
    Workers::StepObserver observer;
    std::atomic<bool> stopping { false };

    // Guards the lists below and every call the owner makes on a running request. The owner
    // cancels a stream only while it holds the lock, and a thread takes a stream off the list
    // under it before destroying it, so a cancel never reaches a destroyed stream.
    std::mutex lock;
    std::condition_variable threadEnded;

    struct Thread
    {
        std::thread thread;
        bool finished = false;
    };

    std::list<Thread> threads;
    juce::Array<juce::WebInputStream*> streams;
};

namespace
{
    // The stream a job hands to the fetch: it reads from the request and takes it off the owner's
    // list before the request is destroyed.
    class CancellableStream final : public juce::InputStream
    {
    public:
        CancellableStream (std::unique_ptr<juce::WebInputStream> streamToUse, std::shared_ptr<WorkerState> sharedState)
            : stream (std::move (streamToUse))
            , shared (std::move (sharedState))
        {
        }

        ~CancellableStream() override
        {
            const std::scoped_lock lock (shared->lock);
            shared->streams.removeFirstMatchingValue (stream.get());
        }

        juce::int64 getTotalLength() override { return stream->getTotalLength(); }
        bool isExhausted() override { return stream->isExhausted(); }
        int read (void* destBuffer, int maxBytesToRead) override { return stream->read (destBuffer, maxBytesToRead); }
        juce::int64 getPosition() override { return stream->getPosition(); }
        bool setPosition (juce::int64 newPosition) override { return stream->setPosition (newPosition); }

    private:
        std::unique_ptr<juce::WebInputStream> stream;
        std::shared_ptr<WorkerState> shared;
    };

    // Joins and forgets the threads whose jobs have ended; called with the lock held. A finished
    // thread has only its own exit left to run, which the join waits for.
    void joinFinished (WorkerState& shared)
    {
        shared.threads.remove_if ([] (WorkerState::Thread& thread)
                                  {
                                      if (! thread.finished)
                                          return false;

                                      thread.thread.join();
                                      return true; });
    }
} // namespace

Job::Job (std::shared_ptr<WorkerState> sharedState)
    : shared (std::move (sharedState))
{
}

bool Job::mayTake (Step step) const
{
    if (shared->observer)
        shared->observer (step);

    return ! shared->stopping.load();
}

std::unique_ptr<juce::InputStream> Job::connect (const juce::URL& url, int connectionTimeoutMs, int redirectsToFollow) const
{
    auto stream = std::make_unique<juce::WebInputStream> (url, false);

    if (connectionTimeoutMs != 0)
        stream->withConnectionTimeout (connectionTimeoutMs);

    stream->withNumRedirectsToFollow (redirectsToFollow);

    {
        const std::scoped_lock lock (shared->lock);

        // Checked under the lock that signalStop sets the flag before it takes: either the owner
        // sees this stream in the list and cancels it, or the job sees the flag here.
        if (shared->stopping.load())
            return nullptr;

        shared->streams.add (stream.get());
    }

    const auto connected = stream->connect (nullptr);

    {
        const std::scoped_lock lock (shared->lock);

        // The error state is what a cancel changes, so it is read where no cancel runs.
        if (connected && ! stream->isError())
            return std::make_unique<CancellableStream> (std::move (stream), shared);

        shared->streams.removeFirstMatchingValue (stream.get());
    }

    return nullptr;
}

Workers::Workers (StepObserver observer)
    : shared (std::make_shared<WorkerState>())
{
    shared->observer = std::move (observer);
}

Workers::~Workers()
{
    signalStop();

    if (waitForStop (stopTimeoutMs))
        return;

    // A thread stuck beyond the wait is left to end by itself; it holds everything it uses.
    const std::scoped_lock lock (shared->lock);

    for (auto& thread : shared->threads)
        if (thread.thread.joinable())
            thread.thread.detach();
}

void Workers::launch (std::function<void (Job&)> body)
{
    const std::scoped_lock lock (shared->lock);

    // Threads of earlier checks that have ended are joined here, so none piles up in a long
    // session.
    joinFinished (*shared);

    if (shared->stopping.load())
        return;

    auto& record = shared->threads.emplace_back();

    try
    {
        // The thread cannot reach its record before this assignment is done: it needs the lock.
        record.thread = std::thread ([sharedState = shared, &record, job = std::move (body)]() mutable
                                     {
                                         juce::Thread::setCurrentThreadName ("update check");

                                         {
                                             Job current (sharedState);
                                             job (current);
                                             job = nullptr;
                                         }

                                         {
                                             const std::scoped_lock ended (sharedState->lock);
                                             record.finished = true;
                                         }

                                         sharedState->threadEnded.notify_all(); });
    }
    catch (const std::system_error&)
    {
        // No thread could be made: the check is dropped, as its time is already recorded.
        shared->threads.pop_back();
    }
}

void Workers::signalStop()
{
    const std::scoped_lock lock (shared->lock);
    shared->stopping = true;

    for (auto* stream : shared->streams)
        stream->cancel();
}

bool Workers::waitForStop (int timeoutMs)
{
    std::unique_lock lock (shared->lock);

    const auto allFinished = [this]
    {
        return std::all_of (shared->threads.begin(), shared->threads.end(), [] (const WorkerState::Thread& thread)
                            { return thread.finished; });
    };

    const auto ended = shared->threadEnded.wait_for (lock, std::chrono::milliseconds (timeoutMs), allFinished);

    joinFinished (*shared);

    return ended;
}
} // namespace UpdateCheck
