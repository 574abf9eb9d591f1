#include "editor/TamselAudioProcessorEditor.h"

#include "common/Product.h"
#include "editor/PagePayloads.h"
#include "editor/ParameterBridge.h"
#include "editor/PresetFiles.h"
#include "editor/StateFeed.h"
#include "editor/WindowGeometry.h"
#include "editor/WindowSettings.h"
#include "page/ResourceProvider.h"

#include <algorithm>

#if JUCE_LINUX || JUCE_BSD
    #include <dlfcn.h>
    #include <signal.h>
    #include <sys/syscall.h>
    #include <sys/wait.h>
    #include <unistd.h>
#endif

namespace
{
const juce::Colour backgroundColour { 0xff0e061c };

// The framework loads WebKitGTK and JavaScriptCore into this process when it builds the web
// view and unloads them at shutdown, while a JavaScriptCore thread may still be running;
// the process then crashes on exit now and then. Marking the libraries that are already
// loaded as never-unload loads nothing new.
void keepWebKitLoaded()
{
#if JUCE_LINUX || JUCE_BSD
    for (const auto* name : { "libjavascriptcoregtk-4.1.so.0",
                              "libwebkit2gtk-4.1.so.0",
                              "libsoup-3.0.so.0",
                              "libjavascriptcoregtk-4.0.so.18",
                              "libwebkit2gtk-4.0.so.37",
                              "libsoup-2.4.so.1",
                              "libgtk-3.so.0",
                              "libglib-2.0.so.0" })
        dlopen (name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

#if JUCE_LINUX || JUCE_BSD
// Starts the desktop's opener with the address as its one argument, so no shell ever reads it.
// A go-between process starts the opener and ends at once; this process reaps the go-between
// right away, and the opener, which may run as long as the browser it starts, is left to the
// system's reaper: nothing waits for it here and no zombie stays behind. The opener keeps none of
// this process's files (a host's devices, the web view's pipes).
void openWithDesktop (const juce::String& address)
{
    const char* const arguments[] = { "xdg-open", address.toRawUTF8(), nullptr };

    const auto goBetween = fork();

    if (goBetween == 0)
    {
        // Only async-signal-safe calls from here on: another thread may have held a lock.
        if (fork() == 0)
        {
            setsid();

            sigset_t none;
            sigemptyset (&none);
            sigprocmask (SIG_SETMASK, &none, nullptr);

    #ifdef SYS_close_range
            if (syscall (SYS_close_range, 3U, ~0U, 0U) != 0)
    #endif
                for (int fd = 3; fd < 4096; ++fd)
                    close (fd);

            execvp (arguments[0], const_cast<char* const*> (arguments));
            _exit (127);
        }

        _exit (0);
    }

    if (goBetween <= 0)
        return;

    while (waitpid (goBetween, nullptr, 0) == -1 && errno == EINTR)
        continue;
}
#endif
} // namespace

juce::WebBrowserComponent::Options createWebViewOptions()
{
    using Options = juce::WebBrowserComponent::Options;

    const auto userDataFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                    .getChildFile (productName)
                                    .getChildFile ("WebView");

    // The background colour shows until the page has drawn; the framework (patched) gives it to
    // WebKitGTK as well.
    const auto webView2 = Options::WinWebView2 {}
                              .withUserDataFolder (userDataFolder)
                              .withBackgroundColour (backgroundColour)
                              .withStatusBarDisabled();

    return Options {}
        .withBackend (Options::Backend::webview2)
        .withWinWebView2Options (webView2)
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden();
}

bool webViewIsAvailable()
{
#if JUCE_LINUX || JUCE_BSD
    // The one back end here is WebKitGTK, whatever the options ask for; it answers whether its
    // libraries could be loaded.
    return juce::WebBrowserComponent::areOptionsSupported (juce::WebBrowserComponent::Options {});
#else
    return true;
#endif
}

juce::WebBrowserComponent::Options TamselAudioProcessorEditor::withPageEvents (juce::WebBrowserComponent::Options options,
                                                                               TamselAudioProcessorEditor& editor)
{
    auto* e = &editor;

    // clang-format off
    return options
        .withEventListener ("ready",         [e] (juce::var) { e->onReady(); })
        .withEventListener ("updateDismiss", [] (juce::var payload) { UpdateNotice::dismiss (payload); })
        .withEventListener ("presetSave",    [e] (juce::var payload) { e->savePreset (payload); })
        .withEventListener ("presetLoad",    [e] (juce::var) { e->openPresetChooser(); })
        .withEventListener ("presetDelete",  [e] (juce::var payload) { e->deletePreset (payload); })
        .withEventListener ("params",        [e] (juce::var payload) { e->applyParams (payload); })
        .withEventListener ("panic",         [e] (juce::var) { e->onPanic(); })
        .withEventListener ("unfocus",       [e] (juce::var) { e->reclaimKeyboardFocus(); })
        .withEventListener ("touch",         [e] (juce::var payload) { ParameterBridge::setTouch (e->audioProcessor.apvts, e->touchedParams, payload["key"].toString(), static_cast<bool> (payload["on"])); })
        .withEventListener ("ui",            [e] (juce::var payload) { e->applyUiSettings (payload); })
        .withEventListener ("openUrl",       [] (juce::var payload) { openTrustedUrl (payload); })
        .withEventListener ("fit",           [e] (juce::var payload) { e->onFit (payload); })
        .withEventListener ("resize",        [e] (juce::var payload) { e->onResize (payload); })
        .withResourceProvider (serveResource);
    // clang-format on
}

TamselAudioProcessorEditor::TamselAudioProcessorEditor (TamselAudioProcessor& p)
    : AudioProcessorEditor (p)
    , audioProcessor (p)
    , webView (withPageEvents (createWebViewOptions(), *this))
{
    keepWebKitLoaded();

    addAndMakeVisible (webView);

    if (! webViewIsAvailable())
        showNoticeInsteadOfPage (MissingWebViewNotice::message);

    webView.onProcessEnded = [this]
    { showNoticeInsteadOfPage (MissingWebViewNotice::processEndedMessage); };

    setWantsKeyboardFocus (true);
    setResizable (true, true);

    // The framework applies the limits to the still empty bounds at once, so resized() runs
    // here already; until hasBeenSized it only lays out the web view.
    updateResizeLimits();

    auto scale = audioProcessor.uiScale.load();
    if (! (scale > 0.0f))
        scale = loadWindowScale();
    scale = WindowGeometry::clampScale (scale);
    audioProcessor.uiScale.store (scale);

    const auto size = WindowGeometry::windowSizeForScale (scale, baseHeight);
    setSize (size.x, size.y);
    hasBeenSized = true;

    webView.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    // The cached notice waits for the page's "ready"; a newer one that the check finds later
    // replaces it.
    if (const auto cached = UpdateCheck::getCachedInfo (productVersion))
        updateNotice.post (*cached);

    UpdateCheck::checkAsync (audioProcessor.updateWorkers.get(), productVersion, updateNotice.onUpdateAvailable());

    startTimer (33);
}

TamselAudioProcessorEditor::~TamselAudioProcessorEditor()
{
    stopTimer();
    ParameterBridge::endAllGestures (audioProcessor.apvts, touchedParams);

    // A size change in the last ticks before closing still reaches the settings file.
    if (scaleSaveCountdown > 0)
        saveWindowScale (audioProcessor.uiScale.load());
}

void TamselAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

// Every key goes on to the host: Space must reach its transport while the page is shown.
bool TamselAudioProcessorEditor::keyPressed (const juce::KeyPress&)
{
    return false;
}

// The scale follows the width alone; the refit brings the height in line once the size has
// stayed put for a few ticks, so it never fights a drag of the resize corner.
void TamselAudioProcessorEditor::resized()
{
    webView.setBounds (getLocalBounds());

    if (missingWebViewNotice != nullptr)
        missingWebViewNotice->setBounds (getLocalBounds());

    if (! hasBeenSized || getWidth() <= 0)
        return;

    refitCountdown = WindowGeometry::refitDelayTicks;
    audioProcessor.uiScale.store (WindowGeometry::scaleForWidth (getWidth()));
    scaleSaveCountdown = WindowGeometry::scaleSaveDelayTicks;
}

void TamselAudioProcessorEditor::timerCallback()
{
    // The window comes first: its countdowns run whether or not the page is ready.
    runWindowCountdowns();
    followWindowVisibility();

    feedPage();
}

// A hidden page would drop whatever it is sent, so nothing is built for it; it gets a full
// "state" the moment it shows again.
void TamselAudioProcessorEditor::feedPage()
{
    if (! pageReady || ! webView.isVisible())
        return;

    StateFeed::feedPage (audioProcessor, lastSentValues, [this] (const juce::Identifier& event, const juce::var& payload)
                         { webView.emitEventIfBrowserIsVisible (event, payload); });
}

// Nobody sees a window that is unmapped, iconified or inside a hidden host window, so its page
// need not paint: the hidden web view stops painting and animating, and the timer builds no feed
// for it. Shown again, the page gets a full "state" on this very tick and whatever else it
// missed.
void TamselAudioProcessorEditor::followWindowVisibility()
{
    // without WebKitGTK, or once its process has ended, the web view stays hidden behind the
    // notice for good
    if (missingWebViewNotice != nullptr)
        return;

    const auto viewable = windowVisibility.isViewable (*this);

    if (viewable == webView.isVisible())
        return;

    webView.setVisible (viewable);

    if (! viewable)
        return;

    lastSentValues.clear();

    for (const auto& [event, payload] : std::exchange (heldBackEvents, {}))
        webView.emitEventIfBrowserIsVisible (event, payload);
}

void TamselAudioProcessorEditor::showNoticeInsteadOfPage (const juce::String& text)
{
    if (missingWebViewNotice != nullptr)
        return;

    webView.setVisible (false);
    missingWebViewNotice = std::make_unique<MissingWebViewNotice> (text);
    addAndMakeVisible (*missingWebViewNotice);
    missingWebViewNotice->setBounds (getLocalBounds());
}

void TamselAudioProcessorEditor::emitToPage (const juce::Identifier& event, const juce::var& payload)
{
    if (webView.isVisible())
    {
        webView.emitEventIfBrowserIsVisible (event, payload);
        return;
    }

    const auto sameEvent = [&event] (const auto& held)
    { return held.first == event; };
    heldBackEvents.erase (std::remove_if (heldBackEvents.begin(), heldBackEvents.end(), sameEvent), heldBackEvents.end());
    heldBackEvents.emplace_back (event, payload);
}

// The scale is saved before the refit: a refit changes only the height, and the resized() it
// causes arms both countdowns anew.
void TamselAudioProcessorEditor::runWindowCountdowns()
{
    if (WindowGeometry::countDown (scaleSaveCountdown))
        saveWindowScale (audioProcessor.uiScale.load());

    if (WindowGeometry::countDown (refitCountdown) && refitCount < WindowGeometry::maxTimerRefits)
    {
        ++refitCount;
        refitHeight();
    }
}

void TamselAudioProcessorEditor::refitHeight()
{
    const auto target = WindowGeometry::refitTarget (getWidth(), baseHeight);

    if (WindowGeometry::needsRefit (getHeight(), target))
        setBounds (getX(), getY(), getWidth(), target);
}

void TamselAudioProcessorEditor::onFit (const juce::var& payload)
{
    const auto stageHeight = WindowGeometry::readStageHeight (payload);

    if (stageHeight != baseHeight)
    {
        baseHeight = stageHeight;
        updateResizeLimits();
    }

    refitHeight();
}

// The size goes to the editor directly, not through the constrainer.
void TamselAudioProcessorEditor::onResize (const juce::var& payload)
{
    const auto size = WindowGeometry::windowSizeForScale (WindowGeometry::readRequestedScale (payload), baseHeight);
    setSize (size.x, size.y);
}

void TamselAudioProcessorEditor::updateResizeLimits()
{
    // Without the old ratio the new limits bring width and height into range independently.
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio (0.0);

    const auto heights = WindowGeometry::heightLimits (baseHeight);
    setResizeLimits (WindowGeometry::minWidth, heights.getStart(), WindowGeometry::maxWidth, heights.getEnd());

    // The ratio governs the next resize by the user or the host; the current bounds stay.
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio (WindowGeometry::aspectRatio (baseHeight));
}

void TamselAudioProcessorEditor::applyParams (const juce::var& payload)
{
    auto* object = payload.getDynamicObject();
    if (object == nullptr)
        return;

    // One property at a time, in the page's order; each change reaches the host on its own.
    for (const auto& property : object->getProperties())
        if (const auto change = ParameterBridge::readParamsProperty (property.name, property.value))
            ParameterBridge::setParameterFromPage (audioProcessor.apvts, touchedParams, change->id, change->value);

    // The page shows what it just sent: the next tick must not send it back.
    lastSentValues = ParameterBridge::snapshotParameters (audioProcessor, audioProcessor.hostBpm.load());
}

void TamselAudioProcessorEditor::onReady()
{
    pageReady = true;

    // The next tick finds a snapshot that differs from the empty one and sends a full "state".
    lastSentValues.clear();

    sendPresetList();

    updateNotice.emitHeld();
}

void TamselAudioProcessorEditor::sendPresetList()
{
    emitToPage ("presetList", buildPresetList (getPresetsFolder()));
}

void TamselAudioProcessorEditor::savePreset (const juce::var& payload)
{
    if (savePresetFile (getPresetsFolder(), payload))
        sendPresetList();
}

void TamselAudioProcessorEditor::deletePreset (const juce::var& payload)
{
    deletePresetFile (getPresetsFolder(), payload);
    sendPresetList();
}

// Replacing the chooser destroys an earlier one with its callback, so only the newest dialog's
// file is imported. The dialog runs on while the editor goes on working.
void TamselAudioProcessorEditor::openPresetChooser()
{
    // Without any screen (a headless host) the framework's own dialog, which Linux uses when no
    // desktop dialog tool is installed, cannot be placed and would crash.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;

    presetChooser = makePresetChooser (getPresetsFolder());
    presetChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [editor = juce::Component::SafePointer<TamselAudioProcessorEditor> (this)] (const juce::FileChooser& chooser)
                                { importPresetFile (editor, chooser.getResult()); });
}

void importPresetFile (juce::Component::SafePointer<TamselAudioProcessorEditor> editor, const juce::File& chosen)
{
    if (editor == nullptr)
        return;

    const auto imported = importPresetFrom (chosen, getPresetsFolder());

    if (imported.isVoid())
        return;

    editor->sendPresetList();
    editor->emitToPage ("presetLoaded", imported);
}

void TamselAudioProcessorEditor::onPanic()
{
    audioProcessor.clearRequested.store (true);
}

// Taking the focus away from the web view's native window sends the next keys to the host.
void TamselAudioProcessorEditor::reclaimKeyboardFocus()
{
    if (isShowing())
        grabKeyboardFocus();
}

void TamselAudioProcessorEditor::applyUiSettings (const juce::var& payload)
{
    const auto settings = readUiSettings (payload);

    if (settings.tint.has_value())
        audioProcessor.uiTint.store (*settings.tint);

    if (settings.neg.has_value())
        audioProcessor.uiNeg.store (*settings.neg);
}

void TamselAudioProcessorEditor::openTrustedUrl (const juce::var& payload)
{
    const auto link = readTrustedLink (payload);

    if (link.isEmpty())
        return;

#if JUCE_LINUX || JUCE_BSD
    // The framework would hand the address to /bin/sh inside double quotes, and leave the shell a
    // zombie once it ends.
    openWithDesktop (link);
#else
    juce::URL (link).launchInDefaultBrowser();
#endif
}
