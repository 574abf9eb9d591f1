#include "editor/UpdateNotice.h"
#include "common/Product.h"

UpdateNotice::UpdateNotice (Emit emitToPage)
    : emit (std::move (emitToPage))
{
}

// The checker calls this on the message thread, possibly after the editor has closed: the weak
// reference then reads null, and the release it found is dropped (the checker has cached it, so
// the next editor shows it).
UpdateCheck::Callback UpdateNotice::onUpdateAvailable()
{
    return [notice = juce::WeakReference<UpdateNotice> (this)] (UpdateCheck::Info info)
    {
        if (notice != nullptr)
            notice->post (info);
    };
}

// Keeps the notice as the very "update" payload: a page that is not ready yet gets it in answer
// to its "ready", and every later "ready" gets it again.
void UpdateNotice::post (const UpdateCheck::Info& info)
{
    auto* notice = new juce::DynamicObject();
    notice->setProperty ("name", productName);
    notice->setProperty ("version", info.version);
    notice->setProperty ("url", info.url);
    notice->setProperty ("notes", info.notes);
    pending = juce::var (notice);

    emit (pending);
}

void UpdateNotice::emitHeld() const
{
    if (! pending.isVoid())
        emit (pending);
}

void UpdateNotice::dismiss (const juce::var& payload)
{
    const auto updates = UpdateCheck::loadUpdatesXml (productName);
    updates->setAttribute ("dismissed", payload["version"].toString());
    UpdateCheck::writeUpdatesXml (*updates, productName);
}
