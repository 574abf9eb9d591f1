#include "common/ChildProcesses.h"

#include <gtest/gtest.h>

namespace
{
// The process ids of this process's children, zombies included.
juce::StringArray childIds()
{
    juce::StringArray ids;
    for (const auto& child : childProcesses())
        ids.add (child.upToFirstOccurrenceOf (" ", false, false));
    return ids;
}
} // namespace

// The framework's display query starts a process and gives up on it after 200 ms; a process
// that outlives its object must still be reaped once it ends, not stay a zombie of the program.
TEST (ChildProcess, AProcessThatOutlivesItsObjectIsReapedWhenItEnds)
{
    const auto before = childIds();
    {
        juce::ChildProcess child;
        ASSERT_TRUE (child.start ("sleep 0.3"));
    }
    juce::StringArray started;
    for (const auto& id : childIds())
        if (! before.contains (id))
            started.add (id);
    ASSERT_EQ (started.size(), 1) << "the process runs on after its object";
    const auto process = juce::File ("/proc").getChildFile (started[0]);

    // A hang guard only: the process ends after 0.3 s, and its reaping follows at once. A zombie
    // keeps its entry under /proc until it is reaped.
    for (const auto end = juce::Time::getMillisecondCounter() + 30000; process.exists() && juce::Time::getMillisecondCounter() < end;)
        juce::Thread::sleep (20);

    EXPECT_FALSE (process.exists()) << "left as a zombie: " << childProcesses().joinIntoString ("; ");
}
