#include "editor/TamselAudioProcessorEditor.h"

// The checker calls this on the message thread, possibly after the editor has closed: it holds
// only a safe pointer, which then reads null, and the release it found is dropped (the checker
// has cached it, so the next editor shows it).
UpdateCheck::Callback TamselAudioProcessorEditor::onUpdateAvailable()
{
    return [editor = juce::Component::SafePointer<TamselAudioProcessorEditor> (this)] (UpdateCheck::Info info)
    {
        if (editor != nullptr)
            editor->postUpdateNotice (info);
    };
}

// Keeps the notice as the very "update" payload: a page that is not ready yet gets it in answer
// to its "ready", and every later "ready" gets it again.
void TamselAudioProcessorEditor::postUpdateNotice (const UpdateCheck::Info& info)
{
    auto* notice = new juce::DynamicObject();
    notice->setProperty ("name", UpdateCheck::productName);
    notice->setProperty ("version", info.version);
    notice->setProperty ("url", info.url);
    notice->setProperty ("notes", info.notes);
    pendingUpdate = juce::var (notice);

    if (pageReady)
        emitToPage ("update", pendingUpdate);
}

// The page hides its notice by itself; the cache remembers the version so that the next editor
// does not announce it again. The held notice stays as it is.
void TamselAudioProcessorEditor::dismissUpdate (const juce::var& payload)
{
    const auto updates = UpdateCheck::loadUpdatesXml (UpdateCheck::productName);
    updates->setAttribute ("dismissed", payload["version"].toString());
    UpdateCheck::writeUpdatesXml (*updates, UpdateCheck::productName);
}
