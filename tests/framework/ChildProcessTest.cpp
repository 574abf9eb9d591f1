#include "common/ChildProcesses.h"

#include <gtest/gtest.h>

namespace
{
// How many children of this process run "sleep", zombies included.
int sleepingChildren()
{
    int count = 0;
    for (const auto& child : childProcesses())
        count += child.endsWith (" sleep") ? 1 : 0;
    return count;
}
} // namespace

// The framework's display query starts a process and gives up on it after 200 ms; a process
// that outlives its object must still be reaped once it ends, not stay a zombie of the program.
TEST (ChildProcess, AProcessThatOutlivesItsObjectIsReapedWhenItEnds)
{
    {
        juce::ChildProcess child;
        ASSERT_TRUE (child.start ("sleep 0.3"));
    }
    ASSERT_EQ (sleepingChildren(), 1) << "the process runs on after its object";

    // A hang guard only: the process ends after 0.3 s, and its reaping follows at once.
    for (const auto end = juce::Time::getMillisecondCounter() + 30000; sleepingChildren() > 0 && juce::Time::getMillisecondCounter() < end;)
        juce::Thread::sleep (20);

    EXPECT_EQ (sleepingChildren(), 0) << "left as a zombie: " << childProcesses().joinIntoString ("; ");
}
