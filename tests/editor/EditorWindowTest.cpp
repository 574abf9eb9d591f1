// The window's size, scale and settings file through a real editor: its page listeners, its
// timer ticks (called directly, one per call) and its destructor.
#include "EditorTestAccess.h"
#include "editor/WindowSettings.h"

#include <gtest/gtest.h>

using Access = TamselAudioProcessorEditorTestAccess;

namespace
{
// The editor is held by pointer so that a test can close it and open another one on the same
// processor.
struct EditorWindow : testing::Test
{
    static void SetUpTestSuite() { ignoreBrokenPipes(); }

    TamselAudioProcessor processor;
    std::unique_ptr<TamselAudioProcessorEditor> editor;
    Access::Listeners listeners;

    // Destroys the current editor before building the next, so any settings write its destructor
    // makes lands first; the listeners are then rebound to the new editor.
    TamselAudioProcessorEditor& open()
    {
        editor.reset();
        editor = std::make_unique<TamselAudioProcessorEditor> (processor);
        listeners = Access::pageListeners (*editor);
        return *editor;
    }

    void emit (const juce::String& name, const char* json)
    {
        for (const auto& [id, listener] : listeners)
            if (id.toString() == name)
                listener (juce::JSON::fromString (json));
    }

    // Calls the editor's timer callback count times in a row; tick (0) does nothing.
    void tick (int count = 1)
    {
        while (--count >= 0)
            editor->timerCallback();
    }

    juce::Point<int> size() const { return { editor->getWidth(), editor->getHeight() }; }

    // Returns (none) when the file is missing, so that a missing file and an empty one can be told
    // apart.
    static juce::String settingsText()
    {
        const auto file = getSettingsFile();
        return file.existsAsFile() ? file.loadFileAsString() : juce::String ("(none)");
    }

    // The exact text the editor writes: the XML header, a blank line and a single element with
    // CRLF line ends, around the given attribute value.
    static juce::String settingsTextFor (const char* attribute)
    {
        return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TamselDelaySettings windowScale2=\"") + attribute + "\"/>\r\n";
    }
};
} // namespace

TEST_F (EditorWindow, OpensAtTheSettingsFileScaleWhenTheProcessorHasNone)
{
    const struct
    {
        const char* fileText; // nullptr: no file
        int width, height;
        float keptScale;
    } cases[] = {
        { nullptr, 728, 787, 0.97f },
        { R"(<TamselDelaySettings windowScale2="1.2"/>)", 900, 973, 1.2f },
        { R"(<Other windowScale2="1.3"/>)", 975, 1054, 1.3f },
        { R"(<TamselDelaySettings windowScale2="abc"/>)", 450, 487, 0.6f },
        { R"(<TamselDelaySettings windowScale2="nan"/>)", 450, 487, 0.6f },
        { R"(<TamselDelaySettings windowScale2="1e999"/>)", 1350, 1460, 1.8f },
        { R"(<TamselDelaySettings windowScale2="-4"/>)", 450, 487, 0.6f },
        { "\x01\x02 not xml \xff", 728, 787, 0.97f },
        { "<!DOCTYPE s [x <!ENTITY a \"yy&a;\">]><s windowScale2=\"&a;\"/>", 728, 787, 0.97f },
    };

    // The processor holds no scale, so the file decides. Text that is not a number, NaN and -4 all
    // give the lowest scale, 0.6, and 1e999 gives 1.8. An unreadable file, or one whose entity is
    // defined through itself, gives the default 0.97. A root element with another name is still
    // read: 1.3 gives 975 by 1054.3, rounded to 1054.
    for (const auto& c : cases)
    {
        const auto file = getSettingsFile();
        // The no-file case removes the whole folder, so the check below also shows that the editor
        // creates it.
        if (c.fileText == nullptr)
            file.getParentDirectory().deleteRecursively();
        else
            file.replaceWithData (c.fileText, strlen (c.fileText));
        const auto before = settingsText();

        processor.uiScale = 0.0f;
        open();
        EXPECT_EQ (size(), juce::Point<int> (c.width, c.height)) << before;
        EXPECT_EQ (processor.uiScale.load(), c.keptScale) << before;
        editor.reset();

        // Opening and closing an editor that was not resized never writes the file; the folder
        // is created on the way.
        EXPECT_EQ (settingsText(), before);
        EXPECT_TRUE (file.getParentDirectory().isDirectory());
    }
}

// The processor's 0.75 gives 562 by 608, not the file's 900 by 973.
TEST_F (EditorWindow, ProcessorScaleWinsOverTheSettingsFile)
{
    saveWindowScale (1.2f);
    processor.uiScale = 0.75f;
    open();
    EXPECT_EQ (size(), juce::Point<int> (562, 608));
}

TEST_F (EditorWindow, ResizeRequestSetsTheWindowAndTheFileFollowsFifteenTicksLater)
{
    const struct
    {
        const char* payload;
        int width, height;
        float scale;
        const char* attribute;
    } cases[] = {
        { R"({"s":2})", 1350, 1460, 1.8f, "1.799999952316284" },
        { R"({"s":0.5})", 450, 487, 0.6f, "0.6000000238418579" },
        { R"({})", 450, 487, 0.6f, "0.6000000238418579" },
        { R"({"s":1.5})", 1125, 1216, 1.5f, "1.5" }, // 1216.5 goes to the even neighbour
        { R"({"s":1})", 750, 811, 1.0f, "1.0" },
    };

    // A resize sets the size and scale at once, clamped like the opening scale: s 2 becomes 1.8,
    // and a missing s becomes 0.6. The file is written on the fifteenth tick and holds the float
    // scale widened to double, so 1.8 is written as 1.799999952316284.
    for (const auto& c : cases)
    {
        getSettingsFile().deleteFile();
        processor.uiScale = 0.97f;
        open();
        emit ("resize", c.payload);
        EXPECT_EQ (size(), juce::Point<int> (c.width, c.height)) << c.payload;
        EXPECT_EQ (processor.uiScale.load(), c.scale) << c.payload;

        tick (14);
        EXPECT_EQ (settingsText(), "(none)") << c.payload;
        tick();
        EXPECT_EQ (settingsText(), settingsTextFor (c.attribute)) << c.payload;

        // Written once: nothing further while the size stays.
        getSettingsFile().deleteFile();
        tick (40);
        editor.reset();
        EXPECT_EQ (settingsText(), "(none)") << c.payload;
    }
}

TEST_F (EditorWindow, FitTakesTheStageHeightAndRefitsAtOnce)
{
    auto& e = open();
    ASSERT_EQ (size(), juce::Point<int> (728, 787));

    emit ("fit", R"({"h":878})");
    auto* limits = e.getConstrainer();
    EXPECT_EQ (limits->getMinimumHeight(), 527);
    EXPECT_EQ (limits->getMaximumHeight(), 1580);
    EXPECT_EQ (limits->getMinimumWidth(), 450);
    EXPECT_EQ (limits->getMaximumWidth(), 1350);
    EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 750.0 / 878.0);
    // Fit keeps the scale 0.97 and recomputes everything from the new height of 878: the limits
    // 526.8 and 1580.4 are rounded, and the height 851.66 is rounded to 852.
    EXPECT_EQ (size(), juce::Point<int> (728, 852));

    // "resize" now scales the new stage height.
    emit ("resize", R"({"s":1.25})");
    // 750 and 878 times 1.25 are 937.5 and 1097.5, each rounded to its even neighbour.
    EXPECT_EQ (size(), juce::Point<int> (938, 1098));

    const struct
    {
        const char* payload;
        int minHeight;
    } clamps[] = { { R"({"h":300})", 240 }, { R"({"h":2500})", 1200 }, { R"({"h":811.9})", 487 }, { R"({})", 240 }, { R"({"h":"900"})", 540 } };
    // The expected minimums are 0.6 of the height clamped into 400 to 2000: 300 gives 240, 2500
    // gives 1200, a missing h gives the low end, and the text 900 is read as a number.
    for (const auto& c : clamps)
    {
        emit ("fit", c.payload);
        EXPECT_EQ (limits->getMinimumHeight(), c.minHeight) << c.payload;
    }
}

TEST_F (EditorWindow, FitWithTheSameHeightStillRefits)
{
    auto& e = open();
    // The height is off by far more than two pixels; a fit with the height already in force still
    // sets it back.
    e.setSize (728, 700);
    emit ("fit", R"({"h":811})");
    EXPECT_EQ (size(), juce::Point<int> (728, 787));
}

TEST_F (EditorWindow, RefitLeavesTwoPixelsAndCorrectsThreeEightTicksAfterAChange)
{
    const struct
    {
        int height, after;
    } cases[] = { { 785, 785 }, { 789, 789 }, { 784, 787 }, { 790, 787 }, { 600, 787 } };

    // Heights within two pixels of 787 are left alone. Others are set back to 787 on the eighth
    // tick after the change, not the seventh, and the width is kept.
    for (const auto& c : cases)
    {
        auto& e = open();
        e.setSize (728, c.height);
        tick (7);
        EXPECT_EQ (e.getHeight(), c.height);
        tick();
        EXPECT_EQ (e.getHeight(), c.after) << c.height;
        EXPECT_EQ (e.getWidth(), 728);
    }
}

TEST_F (EditorWindow, ScaleFollowsTheWidthAlone)
{
    auto& e = open();
    // The scale is the width over 750, whatever the height. A direct setSize skips the
    // constrainer, so a width of 300 would give 0.4, which is clamped to 0.6.
    e.setSize (900, 500);
    EXPECT_EQ (processor.uiScale.load(), 900.0f / 750.0f);
    e.setSize (300, 500); // below the limits when it comes directly
    EXPECT_EQ (processor.uiScale.load(), 0.6f);
}

TEST_F (EditorWindow, AtMostSixRefitsComeFromTheTimer)
{
    auto& e = open();

    // A refit that corrects the height arms the next countdown itself, and a refit that finds
    // nothing to correct counts too: three size changes with 16 ticks each use up all six.
    for (int change = 0; change < 3; ++change)
    {
        e.setSize (728, 700);
        tick (8);
        EXPECT_EQ (e.getHeight(), 787) << change;
        tick (8);
    }

    e.setSize (728, 700);
    tick (40);
    EXPECT_EQ (e.getHeight(), 700);

    // "fit" still refits at once.
    emit ("fit", R"({"h":811})");
    EXPECT_EQ (e.getHeight(), 787);
}

TEST_F (EditorWindow, ZeroWidthOnlyLaysOutTheWebView)
{
    // A zero width leaves the scale as set and makes no refit in 40 ticks. The web view is only
    // sized to the editor, and nothing is written on closing.
    auto& e = open();
    processor.uiScale = 1.1f;
    e.setSize (0, 500);
    tick (40);
    EXPECT_EQ (processor.uiScale.load(), 1.1f);
    EXPECT_EQ (e.getHeight(), 500);
    EXPECT_EQ (e.getChildComponent (0)->getBounds(), juce::Rectangle<int> (0, 0, 0, 500));
    editor.reset();
    EXPECT_EQ (settingsText(), "(none)");
}

TEST_F (EditorWindow, ClosingWritesAPendingScaleAtOnce)
{
    const struct
    {
        int ticksBeforeClosing;
        bool writtenByClosing;
    } cases[] = { { 0, true }, { 14, true }, { 15, false }, { 30, false } };

    // The timer writes on the fifteenth tick. Before that, closing writes the pending 1.2 itself;
    // after it, the deleted file stays deleted because nothing is pending.
    for (const auto& c : cases)
    {
        processor.uiScale = 0.97f;
        auto& e = open();
        e.setSize (900, 973);
        tick (c.ticksBeforeClosing);
        getSettingsFile().deleteFile();
        editor.reset();
        EXPECT_EQ (settingsText(), c.writtenByClosing ? settingsTextFor ("1.200000047683716") : juce::String ("(none)")) << c.ticksBeforeClosing;
    }
}
