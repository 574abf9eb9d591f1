#pragma once

#include "common/MessagePump.h"
#include "common/Product.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// Gives every test its own HOME (the framework reads it on every lookup of the application-data
// folder), so tests that ctest runs side by side never share a cache file.
class FreshHome : public testing::Test
{
protected:
    void SetUp() override
    {
        originalHome = std::getenv ("HOME");
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        home = juce::File (originalHome)
                   .getChildFile ("tests")
                   .getChildFile (juce::File::createLegalFileName (juce::String (test->test_suite_name()) + "." + test->name()));
        home.deleteRecursively();
        // ctest runs tests side by side, so the shared parent may appear under our feet
        std::filesystem::create_directories (home.getFullPathName().toStdString());
        ASSERT_TRUE (home.isDirectory());
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { setenv ("HOME", originalHome.toRawUTF8(), 1); }

    static juce::File cacheFile() { return UpdateCheck::getUpdatesFile (productName); }
    static juce::String cacheText() { return cacheFile().loadFileAsString(); }
    static void writeCache (const juce::String& text) { ASSERT_TRUE (cacheFile().replaceWithText (text)); }

    // One fetch of the feed on a thread of workers, as checkAsync starts it but due or not, and
    // back once it has ended; a post it made waits in the message queue.
    static void fetchOnce (UpdateCheck::Workers& workers, const juce::String& feedUrl, const UpdateCheck::Callback& callback)
    {
        workers.launch ([feedUrl, callback] (UpdateCheck::Job& job)
                        { UpdateCheck::fetchLatest (job, productName, feedUrl, "1.1.5", callback); });
        ASSERT_TRUE (workers.waitForStop (hangGuardMs)) << "the fetch ended";
    }

    static juce::String cached (const char* attribute)
    {
        return UpdateCheck::loadUpdatesXml (productName)->getStringAttribute (attribute);
    }

    juce::String originalHome;
    juce::File home;
};
