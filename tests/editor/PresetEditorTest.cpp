/*
 * Checks the editor's preset listeners against a real presets folder under the fixture's temporary
 * home. Events are sent by calling the editor's page listeners with parsed JSON, as the page
 * would. Results are read back from the files in the folder. The tests cover saving and deleting
 * by name, importing a chosen file through a SafePointer to the editor, and a load request made
 * with no display.
 */
#include "EditorTestAccess.h"
#include "PresetFilesFixture.h"

#include <gtest/gtest.h>

using Access = TamselAudioProcessorEditorTestAccess;

namespace
{
struct PresetEditor : PresetFolder
{
    static void SetUpTestSuite() { ignoreBrokenPipes(); }

    TamselAudioProcessor processor;

    // Looks the listeners up again on each call, so the event goes to the editor passed in.
    void emit (TamselAudioProcessorEditor& editor, const char* name, const char* json)
    {
        for (const auto& [id, listener] : Access::pageListeners (editor))
            if (id.toString() == name)
                listener (juce::JSON::fromString (json));
    }

    juce::StringArray presetFiles() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
            names.add (f.getFileName());
        // Sorted with letter case counting, so comparisons don't depend on directory order.
        names.sort (false);
        return names;
    }
};
} // namespace

// The listeners work on the presets folder of the documents folder (here under the test's home).
TEST_F (PresetEditor, SaveAndDeleteEventsWorkOnThePresetsFolder)
{
    TamselAudioProcessorEditor editor (processor);

    // The name is trimmed and the colon dropped, giving "Warm Dub.tamsel". Data that is no object,
    // and a name of only "#?", write nothing.
    emit (editor, "presetSave", R"({"name": " Warm: Dub ", "data": {"fb": 0.5, "mode": "pp"}})");
    emit (editor, "presetSave", R"({"name": "Refused", "data": 0.5})");
    emit (editor, "presetSave", R"({"name": "#?", "data": {}})");
    EXPECT_EQ (presetFiles(), juce::StringArray ("Warm Dub.tamsel"));
    // Written with CRLF line ends, two-space indent and keys in payload order.
    EXPECT_EQ (folder.getChildFile ("Warm Dub.tamsel").loadFileAsString(), "{\r\n  \"fb\": 0.5,\r\n  \"mode\": \"pp\"\r\n}");

    emit (editor, "presetDelete", R"({"name": "Warm Dub"})");
    EXPECT_TRUE (presetFiles().isEmpty());
    // Deleting moves the file into the trash under home rather than erasing it.
    EXPECT_TRUE (home.getChildFile (".local/share/Trash/files/Warm Dub.tamsel").existsAsFile());
}

TEST_F (PresetEditor, ImportRunsOnlyWhileTheEditorLives)
{
    const auto chosen = home.getChildFile ("Picked.json");
    chosen.replaceWithText (R"({"name": "ignored", "data": {"fb": 0.7}})");

    auto editor = std::make_unique<TamselAudioProcessorEditor> (processor);
    // A SafePointer turns null once its component is destroyed, so the second import has no editor
    // and must write nothing.
    const juce::Component::SafePointer<TamselAudioProcessorEditor> safe (editor.get());

    importPresetFile (safe, chosen);
    // The preset is named after the chosen file, not after the name field inside it.
    EXPECT_EQ (presetFiles(), juce::StringArray ("Picked.tamsel"));

    folder.getChildFile ("Picked.tamsel").deleteFile();
    editor.reset();
    importPresetFile (safe, chosen);
    EXPECT_TRUE (presetFiles().isEmpty());
}

// With no screen the framework's own file dialog cannot be placed; the request changes nothing.
TEST_F (PresetEditor, LoadWithoutAScreenOpensNoDialog)
{
    ASSERT_EQ (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "this test runs without a display";
    TamselAudioProcessorEditor editor (processor);
    emit (editor, "presetLoad", "{}");
    EXPECT_EQ (Access::presetChooser (editor), nullptr);
}
