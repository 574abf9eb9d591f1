#pragma once

#include "editor/PresetFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

// Each test gets a home folder of its own, so the documents folder, the presets folder and the
// trash all lie in a fresh temporary folder (the framework reads HOME at every lookup). CTest
// runs the tests of one program side by side, so a shared home would mix their files.
struct PresetFolder : testing::Test
{
    juce::File home;
    juce::File folder;
    juce::String previousHome;

    void SetUp() override
    {
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("tamsel-presets-" + juce::String (getpid()) + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (home.createDirectory());
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        folder = getPresetsFolder();
        ASSERT_EQ (folder, home.getChildFile ("Documents/Tamsel Delay/Presets"));
        ASSERT_TRUE (folder.isDirectory());
    }

    void TearDown() override
    {
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }
};
