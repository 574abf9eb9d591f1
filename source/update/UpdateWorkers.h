#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace UpdateCheck
{
// The points at which a running fetch asks whether it may go on.
enum class Step
{
    connect, // before the request is made
    write,   // a valid answer is in; the cache is not written yet
    post     // the cache is written; the newer release is not posted yet
};

class Workers;

// What an owner and its threads share (UpdateWorkers.cpp).
struct WorkerState;

// One fetch as seen from the thread it runs on: a job of a Workers owner, which stops at the next
// step once the owner ends, and whose request is cancelled then.
class Job
{
public:
    // False once the owner has begun to end: the fetch then leaves the step out and stops.
    bool mayTake (Step step) const;

    // A GET of url as URL::createInputStream makes it with these options, or nullptr when no
    // connection was made or the owner ended first. While the stream lives, the owner's end
    // cancels the request: a blocked connect or read then returns.
    std::unique_ptr<juce::InputStream> connect (const juce::URL& url, int connectionTimeoutMs, int redirectsToFollow) const;

private:
    friend class Workers;

    explicit Job (std::shared_ptr<WorkerState> sharedState);

    std::shared_ptr<WorkerState> shared;
};

// The module's owner of the update checks' threads, held by every processor through a
// juce::SharedResourcePointer. When the last holder goes, a running check is told to stop and its
// request is cancelled, and the owner waits a bounded time for the thread, so that no check runs
// on while the framework shuts down or the module is unloaded.
class Workers
{
public:
    // How long the owner's end waits for its threads; a thread still running then is left to
    // finish on its own.
    static constexpr int stopTimeoutMs = 4000;

    // Called on the worker thread each time a fetch asks whether it may take a step, before the
    // answer is read; empty in the shipped code.
    using StepObserver = std::function<void (Step)>;

    explicit Workers (StepObserver observer = {});
    ~Workers();

    // Runs body once on a thread of its own and returns at once; nothing runs once the owner has
    // begun to end. The body and what it holds are destroyed on that thread.
    void launch (std::function<void (Job&)> body);

    // Makes every running job stop at its next step and cancels its request. Returns at once.
    void signalStop();

    // Waits up to timeoutMs for every thread to end; true when none is left running.
    bool waitForStop (int timeoutMs);

private:
    std::shared_ptr<WorkerState> shared;

    JUCE_DECLARE_NON_COPYABLE (Workers)
};
} // namespace UpdateCheck
