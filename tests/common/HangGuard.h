#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// A call that loops for ever never returns to the test that made it, so no assertion after it
// can report the fault. While a HangGuard lives, a watchdog thread waits for it; when the time
// runs out first, it names what hung and ends the test program with a failure.
class HangGuard
{
public:
    HangGuard (std::string whatRuns, std::chrono::seconds limit)
        : what (std::move (whatRuns))
        , watchdog ([this, limit]
                    {
                        std::unique_lock lock (mutex);
                        if (! finishedCondition.wait_for (lock, limit, [this] { return finished; }))
                        {
                            std::fprintf (stderr, "HANG: %s did not return within %lld s\n", what.c_str(), (long long) limit.count());
                            std::fflush (stderr);
                            std::_Exit (1);
                        } })
    {
    }

    ~HangGuard()
    {
        {
            const std::lock_guard lock (mutex);
            finished = true;
        }
        finishedCondition.notify_one();
        watchdog.join();
    }

private:
    std::string what;
    std::mutex mutex;
    std::condition_variable finishedCondition;
    bool finished = false;
    std::thread watchdog;
};
