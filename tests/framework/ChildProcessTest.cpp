#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <unistd.h>

namespace
{
// The ids of this process's children that run the named program, zombies included.
juce::StringArray childrenNamed (const juce::String& name)
{
    juce::StringArray ids;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "[0-9]*", juce::File::findDirectories))
    {
        // "pid (name) state ppid ..."
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), true);

        if (stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false) == name
            && fields.size() > 1 && fields[1] == juce::String (getpid()))
            ids.add (entry.getFile().getFileName());
    }

    return ids;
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
    ASSERT_EQ (childrenNamed ("sleep").size(), 1) << "the process runs on after its object";

    // A hang guard only: the process ends after 0.3 s, and its reaping follows at once.
    for (const auto end = juce::Time::getMillisecondCounter() + 30000; ! childrenNamed ("sleep").isEmpty() && juce::Time::getMillisecondCounter() < end;)
        juce::Thread::sleep (20);

    EXPECT_TRUE (childrenNamed ("sleep").isEmpty()) << "left as a zombie";
}
