#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// The children of this process, as "pid state name" lines; a zombie's state is "Z".
inline juce::StringArray childProcesses()
{
    juce::StringArray children;
    const auto self = juce::String (getpid());

    for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
    {
        // files under /proc give their size as 0, so they are read as streams
        std::ifstream file (entry.path() / "stat");
        std::string line;
        std::getline (file, line);
        const juce::String stat (line);
        // "pid (name) state ppid ...": the name may hold spaces and parentheses of its own
        const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), true);

        if (fields.size() > 1 && fields[1] == self)
            children.add (stat.upToFirstOccurrenceOf (" ", false, false) + " " + fields[0] + " " + name);
    }

    return children;
}
