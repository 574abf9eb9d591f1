/*
 * Tests of the editor built directly on a fresh processor: its opening size from the stored scale,
 * its size limits, its key handling and the page events it registers. The page listeners come from
 * the access struct, bound to the editor under test. emit calls them by name as the web view
 * would, so each test can drive one event and then read back the processor's atomics or the
 * editor's private state.
 */
#include "EditorTestAccess.h"

#include <gtest/gtest.h>

using Access = TamselAudioProcessorEditorTestAccess;

namespace
{
// The fixture is built anew for each test, so a scale or tint that one test changes is never seen
// by the next.
struct Editor : testing::Test
{
    // Runs once before the suite's first test, so a web view built by any test cannot end the
    // program through a broken pipe.
    static void SetUpTestSuite() { ignoreBrokenPipes(); }

    TamselAudioProcessor processor;
};

// Calls every listener registered under name with the payload, in registration order; a name with
// no listener does nothing.
void emit (const Access::Listeners& listeners, const juce::String& name, const juce::var& payload)
{
    for (const auto& [id, listener] : listeners)
        if (id.toString() == name)
            listener (payload);
}

juce::var parse (const char* json)
{
    return juce::JSON::fromString (juce::String (json));
}
} // namespace

TEST_F (Editor, CreateEditorBuildsTheWebEditor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_NE (dynamic_cast<TamselAudioProcessorEditor*> (editor.get()), nullptr);
}

TEST_F (Editor, OpensAtTheStoredScaleClampedIntoRange)
{
    const struct
    {
        float storedScale;
        int width, height;
        float keptScale;
    } cases[] = {
        { 0.0f, 728, 787, 0.97f }, // no scale yet: the default
        { -1.0f, 728, 787, 0.97f },
        { std::numeric_limits<float>::quiet_NaN(), 728, 787, 0.97f },
        { 2.5f, 1350, 1460, 1.8f },
        { 0.3f, 450, 487, 0.6f },
        { 0.75f, 562, 608, 0.75f }, // 562.5 goes to the even neighbour
        { 1.2f, 900, 973, 1.2f },
        { 1.0f, 750, 811, 1.0f },
        { std::numeric_limits<float>::infinity(), 1350, 1460, 1.8f },
    };

    for (const auto& c : cases)
    {
        processor.uiScale = c.storedScale;
        TamselAudioProcessorEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), c.width) << c.storedScale;
        EXPECT_EQ (editor.getHeight(), c.height) << c.storedScale;
        EXPECT_EQ (processor.uiScale.load(), c.keptScale) << c.storedScale;
    }
}

// The limits are the 750 by 811 stage at scales 0.6 and 1.8: 450 by 486.6, rounded to 487, and
// 1350 by 1459.8, rounded to 1460, with the stage's own aspect ratio.
TEST_F (Editor, SizeLimitsFollowTheStageHeight)
{
    TamselAudioProcessorEditor editor (processor);
    auto* limits = editor.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 450);
    EXPECT_EQ (limits->getMaximumWidth(), 1350);
    EXPECT_EQ (limits->getMinimumHeight(), 487);
    EXPECT_EQ (limits->getMaximumHeight(), 1460);
    EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 750.0 / 811.0);
    EXPECT_TRUE (editor.isResizable());
}

TEST_F (Editor, PassesEveryKeyOn)
{
    TamselAudioProcessorEditor editor (processor);
    // keyPressed returns false for every key, handing each one on to the host, while the editor
    // still takes keyboard focus.
    for (const auto& key : { juce::KeyPress (juce::KeyPress::spaceKey),
                             juce::KeyPress (juce::KeyPress::returnKey),
                             juce::KeyPress ('a'),
                             juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0) })
        EXPECT_FALSE (editor.keyPressed (key));
    EXPECT_TRUE (editor.getWantsKeyboardFocus());
}

TEST_F (Editor, RegistersTheThirteenPageEventsInOrder)
{
    TamselAudioProcessorEditor editor (processor);
    juce::StringArray names;
    // Walks the listeners in the order the editor registered them, so the joined names pin down
    // both the set and its order.
    for (const auto& [id, listener] : Access::pageListeners (editor))
    {
        names.add (id.toString());
        EXPECT_NE (listener, nullptr);
    }

    EXPECT_EQ (names.joinIntoString (","),
               "ready,updateDismiss,presetSave,presetLoad,presetDelete,params,panic,unfocus,touch,ui,openUrl,fit,resize");
}

TEST_F (Editor, ReadyMarksThePageReadyAndEmptiesTheSnapshot)
{
    TamselAudioProcessorEditor editor (processor);
    const auto listeners = Access::pageListeners (editor);
    auto notice = parse (R"({"name": "Tamsel Delay", "version": "9.9.9", "url": "https://x", "notes": ""})");
    Access::pendingUpdate (editor) = notice;

    EXPECT_FALSE (Access::pageReady (editor));
    // Two rounds show that a second ready empties the snapshot again, and that the held update
    // notice is still the very same object after each.
    for (int round = 0; round < 2; ++round)
    {
        Access::lastSentValues (editor) = std::vector<float> (21, 0.5f);
        emit (listeners, "ready", parse ("{}"));
        EXPECT_TRUE (Access::pageReady (editor));
        EXPECT_TRUE (Access::lastSentValues (editor).empty());
        EXPECT_EQ (Access::pendingUpdate (editor).getDynamicObject(), notice.getDynamicObject())
            << "the held notice stays for the next ready";
    }
}

TEST_F (Editor, PanicRequestsAClearAndNothingElse)
{
    TamselAudioProcessorEditor editor (processor);
    const auto listeners = Access::pageListeners (editor);
    const auto tint = processor.uiTint.load();

    // Panic only sets the processor's clear flag: the tint keeps its value and the page is not
    // marked ready.
    emit (listeners, "panic", parse ("{}"));
    EXPECT_TRUE (processor.clearRequested.load());
    EXPECT_EQ (processor.uiTint.load(), tint);
    EXPECT_FALSE (Access::pageReady (editor));

    emit (listeners, "panic", juce::var()); // the payload is never read
    EXPECT_TRUE (processor.clearRequested.exchange (false));
}

TEST_F (Editor, UiStoresTintAndNegativeModeInTheProcessor)
{
    TamselAudioProcessorEditor editor (processor);
    const auto listeners = Access::pageListeners (editor);

    // A key is applied only when it is present: an absent tint or neg keeps the last value, a tint
    // of 3 is stored unclamped, and an empty object or an array leaves both unchanged.
    emit (listeners, "ui", parse (R"({"tint": 0.25, "neg": true})"));
    EXPECT_EQ (processor.uiTint.load(), 0.25f);
    EXPECT_TRUE (processor.uiNeg.load());

    emit (listeners, "ui", parse (R"({"neg": false})"));
    EXPECT_EQ (processor.uiTint.load(), 0.25f);
    EXPECT_FALSE (processor.uiNeg.load());

    emit (listeners, "ui", parse (R"({"tint": 3})"));
    EXPECT_EQ (processor.uiTint.load(), 3.0f);

    emit (listeners, "ui", parse ("{}"));
    emit (listeners, "ui", parse (R"([{"tint": 0.7, "neg": true}])"));
    EXPECT_EQ (processor.uiTint.load(), 3.0f);
    EXPECT_FALSE (processor.uiNeg.load());

    // A null tint is not skipped: it is stored as 0.
    emit (listeners, "ui", parse (R"({"tint": null})"));
    EXPECT_EQ (processor.uiTint.load(), 0.0f);
}

TEST_F (Editor, UnfocusDoesNothingWhileNotShowing)
{
    TamselAudioProcessorEditor editor (processor);
    emit (Access::pageListeners (editor), "unfocus", parse ("{}"));
    EXPECT_FALSE (editor.hasKeyboardFocus (true));
}

TEST_F (Editor, ClosingEndsTheGesturesThePageLeftOpen)
{
    struct GestureLog : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended.add (index); }
        juce::Array<int> ended;
    } log;

    processor.addListener (&log);
    {
        TamselAudioProcessorEditor editor (processor);
        for (const auto* id : { "fb", "nonsense", "pingpong" })
        {
            if (auto* parameter = processor.apvts.getParameter (id))
                parameter->beginChangeGesture();
            Access::touchedParams (editor).add (id);
        }
    }
    processor.removeListener (&log);

    const auto fb = processor.apvts.getParameter ("fb")->getParameterIndex();
    const auto pingpong = processor.apvts.getParameter ("pingpong")->getParameterIndex();
    // Ends arrive for fb and pingpong, in the order they were touched, and none arrives for the
    // unknown id.
    EXPECT_EQ (log.ended, juce::Array<int> ({ fb, pingpong }));
}
