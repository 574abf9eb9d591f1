// Opens the real editor, with its real web view and the embedded page, in a window on the X
// display and checks the bridge end to end: the page comes from the resource provider, "ready"
// arrives and is answered, real clicks reach the page, and the page's "panic", "ui" and "unfocus"
// reach the processor and the editor; a cached update notice shows, and closing it is
// remembered in the cache; a real drag on the Feedback knob reaches the host as one gesture, and
// a change made by the host moves the page's knob without an echo; while audio plays through the
// processor from an audio thread of its own, the echo map shows the live trace and both output
// meters, and a picture of the screen region is taken ("--pictures DIR", else the current
// folder). Prints one PASS or FAIL line per check, MEASURE lines with timings, NOTE lines naming
// the pictures, and "N passed, N failed"; the exit code is 0 only when every check passed.
//
// With "--print-rect ELEMENT_ID" (or a CSS selector) it only opens the editor and prints where
// that element of the page lies inside the editor ("RECT left top width height in WIDTH x HEIGHT"), so that a test
// driving the plug-in's own window from outside knows where to point. With "--presets" it runs
// the preset files end to end instead (tests/gui/presets-webview.test.sh); with "--page-stays" it
// tries every way off the page instead (tests/gui/page-stays.test.sh); with "--first-frames" it
// watches the editor's area from the window's first appearance to "ready" for a white frame,
// then closes an editor while the framework's answer to its web view's resize waits
// (tests/gui/first-frames.test.sh).
//
// It is a JUCE application, so the framework starts the web view's helper process from this
// very program, as it does in the standalone application. Run it under Xvfb
// (tests/gui/editor-webview.test.sh does).
#include "common/Product.h"
#include "common/TrustedLinks.h"
#include "editor/PresetFiles.h"
#include "editor/TamselAudioProcessorEditor.h"

#include <cmath>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "common/LenientXErrors.h"
#include "common/MessagePump.h"
#include "common/ParameterEvents.h"
#include "webview/EmbeddedWindow.h"
#include "webview/ScreenGrabber.h"

struct TamselAudioProcessorEditorTestAccess
{
    static juce::WebBrowserComponent& webView (TamselAudioProcessorEditor& e) { return e.webView; }
    static bool pageReady (const TamselAudioProcessorEditor& e) { return e.pageReady; }
    static juce::var& pendingUpdate (TamselAudioProcessorEditor& e) { return e.updateNotice.pending; }
    static UpdateCheck::Callback onUpdateAvailable (TamselAudioProcessorEditor& e) { return e.updateNotice.onUpdateAvailable(); }
    static juce::FileChooser* presetChooser (TamselAudioProcessorEditor& e) { return e.presetChooser.get(); }
    static int refusedNavigations (TamselAudioProcessorEditor& e) { return e.webView.getRefusedNavigations(); }
    static const std::vector<float>& lastSentValues (const TamselAudioProcessorEditor& e) { return e.lastSentValues; }
};

using Access = TamselAudioProcessorEditorTestAccess;

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

void say (const juce::String& line)
{
    std::cout << line << std::endl;
}

// What a host's audio thread does while a track plays: plucks (a decaying tone every 375 ms,
// long enough for the echoes on both sides to overlap) into a stereo buffer at 48 kHz, handed to
// processBlock in blocks of 480 samples, each when its 10 ms are due. The processor is prepared
// before the thread starts and released after it ends, as hosts do.
class AudioFeed
{
public:
    explicit AudioFeed (juce::AudioProcessor& processorToFeed)
        : processor (processorToFeed)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        thread = std::thread ([this]
                              { run(); });
    }

    ~AudioFeed()
    {
        stopping = true;
        thread.join();
        processor.releaseResources();
    }

    float largestOutput() const { return largestOutputSoFar.load(); }

private:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 480;
    static constexpr int pluckEvery = 18000;

    juce::AudioProcessor& processor;
    std::atomic<bool> stopping { false };
    std::atomic<float> largestOutputSoFar { 0.0f };
    std::thread thread;

    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        auto due = Clock::now();
        for (int position = 0; ! stopping.load(); position = (position + blockSize) % pluckEvery)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto t = (double) (position + i) / sampleRate;
                const auto phase = juce::MathConstants<double>::twoPi * 220.0 * t;
                const auto sample = (float) (0.4 * std::exp (-t / 0.3) * (std::sin (phase) + 0.5 * std::sin (2.0 * phase)));
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample);
            }

            processor.processBlock (buffer, midi);
            largestOutputSoFar = juce::jmax (largestOutputSoFar.load(), buffer.getMagnitude (0, blockSize));

            due += std::chrono::milliseconds (10);
            std::this_thread::sleep_until (due);
        }
    }
};

// The scenario runs on its own thread and waits for the message thread, where the editor and
// its web view live, through these helpers; none of them waits without a limit.
class Scenario : public juce::Thread
{
public:
    // partToRun: "presets" runs the preset files end to end instead of the bridge checks.
    Scenario (juce::String elementToLocate, juce::File folderForPictures, juce::String partToRun)
        : juce::Thread ("web view scenario")
        , rectToPrint (std::move (elementToLocate))
        , pictureFolder (std::move (folderForPictures))
        , part (std::move (partToRun))
    {
    }

    ~Scenario() override { stopThread (10000); }

    void run() override
    {
        try
        {
            if (rectToPrint.isNotEmpty())
                printRect();
            else
                play();
        }
        catch (const CannotAim&)
        {
            say ("NOTE the checks that follow need real pointer input on the page and were not run");
        }
        say (juce::String (passed) + " passed, " + juce::String (failed) + " failed");

        const auto exitCode = failed == 0 && passed > 0 ? 0 : 1;
        onMessageThread ([this]
                         {
            closeEditor();
            processor.reset();
            return true; });
        juce::MessageManager::callAsync ([exitCode]
                                         {
            juce::JUCEApplicationBase::getInstance()->setApplicationReturnValue (exitCode);
            juce::JUCEApplicationBase::quit(); });
    }

private:
    // Thrown once a check has failed because no real pointer input reaches the page: every later
    // check that clicks would only wait out its guard.
    struct CannotAim
    {
    };

    // What a host recording automation hears from the processor's parameters: "begin fb",
    // "set fb", "end fb"; heard on the message thread, read by the scenario's.
    struct ParameterLog
    {
        explicit ParameterLog (juce::AudioProcessor& processor)
            : events (processor, [this] (const juce::String& event, juce::AudioProcessorParameter& parameter, float)
                      {
                          const std::scoped_lock lock (mutex);
                          if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter))
                              heardSoFar.add (event + " " + ranged->getParameterID()); })
        {
        }

        juce::StringArray heard()
        {
            const std::scoped_lock lock (mutex);
            return heardSoFar;
        }

        std::mutex mutex;
        juce::StringArray heardSoFar;
        ParameterEvents events;
    };

    juce::String rectToPrint;
    juce::File pictureFolder;
    juce::String part;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::Point<int> pageOrigin;     // where the page's (0, 0) lies on the screen, once measured
    juce::Rectangle<int> openedSize; // the editor's size and the processor's scale as the editor
    float openedScale = 0.0f;        // was built, before the page could ask for a refit
    bool pageOriginMeasured = false;
    std::unique_ptr<TamselAudioProcessorEditor> editor;
    int passed = 0, failed = 0;
    std::mutex waitingLock;
    std::map<int, std::shared_ptr<std::promise<juce::var>>> waiting;
    int lastRequest = 0;

    TamselAudioProcessor& tamsel() { return *dynamic_cast<TamselAudioProcessor*> (processor.get()); }

    void check (bool ok, const juce::String& what, const juce::String& detail = {})
    {
        (ok ? passed : failed)++;
        say ((ok ? "PASS " : "FAIL ") + what + (detail.isEmpty() ? "" : " (" + detail + ")"));
    }

    template <typename Fn>
    auto onMessageThread (Fn fn) -> decltype (fn())
    {
        using Result = decltype (fn());
        auto promise = std::make_shared<std::promise<Result>>();
        auto future = promise->get_future();
        juce::MessageManager::callAsync ([promise, fn]() mutable
                                         { promise->set_value (fn()); });

        if (future.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
        {
            say ("FAIL the message thread did not answer within 20 s");
            std::_Exit (1);
        }

        return future.get();
    }

    // Every evaluation carries a number that comes back with its answer. The framework hands
    // answers to callbacks in the order of the requests, so an evaluation that is never answered
    // (its document went away under it) would otherwise shift every later answer onto the
    // wrong request.
    juce::var evaluate (const juce::String& body)
    {
        const auto id = ++lastRequest;
        auto promise = std::make_shared<std::promise<juce::var>>();
        auto future = promise->get_future();
        {
            const std::scoped_lock lock (waitingLock);
            waiting[id] = promise;
        }

        const auto script = "(() => { const id = " + juce::String (id) + "; try { const value = (() => { " + body + " })();"
                                                                                                                    " return JSON.stringify({ id, value: value === undefined ? null : value }); }"
                                                                                                                    " catch (e) { return JSON.stringify({ id, error: String(e) }); } })()";

        juce::MessageManager::callAsync ([this, script]
                                         {
            if (editor != nullptr)
                Access::webView (*editor).evaluateJavascript (script, [this] (juce::WebBrowserComponent::EvaluationResult result)
                {
                    if (const auto* text = result.getResult())
                        answer (juce::JSON::fromString (text->toString()));
                }); });

        // an answer that never comes (its document went away) is given up long after any delay of
        // a busy machine
        if (future.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
        {
            const std::scoped_lock lock (waitingLock);
            waiting.erase (id);
            return {};
        }

        return future.get();
    }

    void answer (const juce::var& reply)
    {
        if (reply.hasProperty ("error"))
            say ("NOTE script error: " + reply["error"].toString());

        const std::scoped_lock lock (waitingLock);
        if (const auto it = waiting.find ((int) reply["id"]); it != waiting.end())
        {
            it->second->set_value (reply["value"]);
            waiting.erase (it);
        }
    }

    juce::var pageValue (const juce::String& expression)
    {
        return evaluate ("return (" + expression + ");");
    }

    // Polls until the predicate holds; false only once the hang guard has passed, far beyond what
    // a busy machine takes, so that only a fault reaches it.
    template <typename Predicate>
    bool waitFor (Predicate predicate, int pollMs = 2)
    {
        const auto start = Clock::now();
        while (millisecondsSince (start) < hangGuardMs)
        {
            if (predicate())
                return true;
            sleep (pollMs);
        }
        return predicate();
    }

    // Waits until the page has drawn the given number of frames from now on.
    bool waitForFrames (int frames)
    {
        evaluate ("window.__framesLeft = " + juce::String (frames) + ";"
                                                                     " const next = () => requestAnimationFrame(() => { if (--window.__framesLeft > 0) next(); }); next();");
        return waitFor ([this]
                        { return (int) pageValue ("window.__framesLeft") <= 0; },
                        5);
    }

    // Everything the page sent before this call has been handled on the message thread once it
    // returns: the answer to an evaluation comes through the same pipe after the page's earlier
    // events, and the message thread handles what was posted to it in order.
    void waitForPageMessages()
    {
        pageValue ("true");
        onMessageThread ([]
                         { return true; });
    }

    // What the message thread had posted before this call, and what that posted in turn, has
    // been handled, and whatever it sent to the page has reached the page once this returns.
    void waitForEditorMessages()
    {
        for (int i = 0; i < 2; ++i)
            onMessageThread ([]
                             { return true; });
        pageValue ("true");
    }

    bool pageIsReady()
    {
        return onMessageThread ([this]
                                { return editor != nullptr && Access::pageReady (*editor); });
    }

    // Builds the editor as a host does and shows it; returns when its construction started.
    Clock::time_point showEditor()
    {
        return onMessageThread ([this]
                                {
            const auto constructionStart = Clock::now();
            editor.reset (dynamic_cast<TamselAudioProcessorEditor*> (processor->createEditorIfNeeded()));
            window = std::make_unique<juce::DocumentWindow> ("Tamsel Delay test", juce::Colours::black, 0);
            window->setContentNonOwned (editor.get(), true);
            window->setTopLeftPosition (40, 40);
            window->setVisible (true);
            openedSize = editor->getLocalBounds();
            openedScale = tamsel().uiScale.load();
            return constructionStart; });
    }

    // Builds the editor as a host does and shows it; returns the milliseconds from the start of
    // its construction to the page's "ready" (negative when it never came).
    double openEditor()
    {
        const auto start = showEditor();

        if (! waitFor ([this]
                       { return pageIsReady(); }))
            return -1.0;

        return millisecondsSince (start);
    }

    bool closeEditor()
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        editor.reset();
        return true;
    }

    juce::Point<int> screenCentreOf (const juce::String& elementId)
    {
        return screenCentreOfElement ("document.getElementById('" + elementId + "')");
    }

    // element: a script expression that gives the element.
    juce::Point<int> screenCentreOfElement (const juce::String& element)
    {
        const auto rect = pageValue (element + ".getBoundingClientRect()");
        const auto origin = pageOriginMeasured ? pageOrigin
                                               : onMessageThread ([this]
                                                                  { return editor->getScreenPosition(); });
        return origin + juce::Point<int> (juce::roundToInt ((double) rect["left"] + (double) rect["width"] / 2.0), juce::roundToInt ((double) rect["top"] + (double) rect["height"] / 2.0));
    }

    // Real pointer input through the X server, as a person's click arrives.
    bool click (juce::Point<int> where)
    {
        juce::ChildProcess xdotool;
        return xdotool.start (juce::StringArray { "xdotool", "mousemove", "--sync", juce::String (where.x), juce::String (where.y), "click", "1" })
               && xdotool.waitForProcessToFinish (10000)
               && xdotool.getExitCode() == 0;
    }

    const juce::String noticeUrl = juce::String ("https://") + makerHost + "/download";

    static juce::String cachedAttribute (const char* name)
    {
        return UpdateCheck::loadUpdatesXml (productName)->getStringAttribute (name);
    }

    void play()
    {
        processor.reset (createPluginFilter());

        if (part == "presets")
        {
            playPresets();
            return;
        }

        if (part == "page-stays")
        {
            playPageStays();
            return;
        }

        if (part == "first-frames")
        {
            playFirstFrames();
            return;
        }

        // A newer release that an earlier check cached; the check itself is not due.
        juce::XmlElement updates ("updates");
        updates.setAttribute ("lastCheck", juce::String (juce::Time::currentTimeMillis()));
        updates.setAttribute ("latest", "9.9.9");
        updates.setAttribute ("url", noticeUrl);
        updates.setAttribute ("notes", "Better echoes.");
        UpdateCheck::writeUpdatesXml (updates, productName);

        const auto readyMs = openEditor();
        check (readyMs >= 0.0, "the page sends \"ready\" after the editor is built");
        if (readyMs < 0.0)
            return;
        say ("MEASURE editor construction to \"ready\": " + juce::String (readyMs, 1) + " ms (goal < 1500 ms; first editor of the process)");

        // Read as the editor was built: the page's "fit" may refit the height at any time after.
        check (openedSize.getWidth() == 728 && openedSize.getHeight() == 787 && openedScale == 0.97f,
               "the window opens at 728 x 787 and the processor keeps the scale 0.97",
               juce::String (openedSize.getWidth()) + " x " + juce::String (openedSize.getHeight()) + ", scale " + juce::String (openedScale));

        checkCachedNoticeShows();
        checkPageSource();
        checkUnansweredEvaluation();
        checkIdleWindowPaints();
        checkAnswerToReady();
        checkHeldNoticeAfterReload();
        checkDismissal();
        checkUnmappedWindow();
        checkRealClicksAndPanic();
        checkUiSettings();
        checkUnfocus();
        checkKnobDragReachesTheHost();
        checkHostChangeMovesTheKnob();
        checkLiveMeters();
        checkWindowFitsTheStage();
        checkNegativeMode();

        onMessageThread ([this]
                         { return closeEditor(); });
        const auto secondReadyMs = openEditor();
        check (secondReadyMs >= 0.0, "a second editor for the same processor gets its own \"ready\"");
        say ("MEASURE second editor construction to \"ready\": " + juce::String (secondReadyMs, 1) + " ms");
        // The page's "fit" refitted the first window's height, which stored the scale of its
        // width, 728.
        check (tamsel().uiTint.load() == 0.25f && tamsel().uiScale.load() == 728.0f / 750.0f,
               "the processor keeps tint and scale across editors");
        check ((bool) pageValue ("document.getElementById('updBar').hidden")
                   && onMessageThread ([this]
                                       { return Access::pendingUpdate (*editor).isVoid(); }),
               "the next editor announces the dismissed version no more");
    }

    bool noticeBarShows (const juce::String& version)
    {
        return pageValue ("!document.getElementById('updBar').hidden"
                          " && document.getElementById('updText').textContent.includes('"
                          + version + "')");
    }

    void checkCachedNoticeShows()
    {
        const auto shown = waitFor ([this]
                                    { return noticeBarShows ("9.9.9"); },
                                    20);
        check (shown, "the cached update notice shows once the page is ready");
    }

    void printRect()
    {
        processor.reset (createPluginFilter());
        if (openEditor() < 0.0)
            return;

        // The fonts load and the stage's first fit settles first: the element's place is taken
        // once the fonts are in and it has held still, with the editor's size, for a second.
        const auto element = "(document.getElementById('" + rectToPrint + "') || document.querySelector('" + rectToPrint + "'))";
        const auto rectScript = "(() => { const e = " + element + "; if (!e || document.fonts.status !== 'loaded') return null;"
                                + " const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round); })()";
        juce::var rect;
        juce::Rectangle<int> size;
        juce::String lastSeen;
        int stillReads = 0;
        waitFor ([&]
                 {
            rect = pageValue (rectScript);
            size = onMessageThread ([this]
                                    { return editor->getLocalBounds(); });
            const auto seen = juce::JSON::toString (rect, true) + " " + size.toString();
            stillReads = (rect.size() == 4 && seen == lastSeen) ? stillReads + 1 : 0;
            lastSeen = seen;
            return stillReads >= 4; },
                 250);
        check (rect.size() == 4, "the page has an element \"" + rectToPrint + "\"");
        say ("RECT " + juce::String ((int) rect[0]) + " " + juce::String ((int) rect[1]) + " " + juce::String ((int) rect[2]) + " "
             + juce::String ((int) rect[3]) + " in " + juce::String (size.getWidth()) + " x " + juce::String (size.getHeight()));
    }

    float feedback()
    {
        return onMessageThread ([this]
                                { return tamsel().apvts.getRawParameterValue ("fb")->load(); });
    }

    // Pointer input through the X server: press, move up in steps a frame or two apart, release.
    bool drag (juce::Point<int> from, int steps, int pixelsPerStep)
    {
        juce::StringArray command { "xdotool", "mousemove", "--sync", juce::String (from.x), juce::String (from.y), "mousedown", "1", "sleep", "0.1" };
        for (int i = 1; i <= steps; ++i)
            command.addArray (juce::StringArray { "mousemove", "--sync", juce::String (from.x), juce::String (from.y - i * pixelsPerStep), "sleep", "0.04" });
        command.addArray (juce::StringArray { "sleep", "0.1", "mouseup", "1", "mousemove", juce::String (from.x + 300), juce::String (from.y + 300) });

        juce::ChildProcess xdotool;
        return xdotool.start (command) && xdotool.waitForProcessToFinish (15000) && xdotool.getExitCode() == 0;
    }

    void checkKnobDragReachesTheHost()
    {
        waitForFrames (3); // the gesture of an earlier click ends two frames after its release
        // The page's own listeners first, so that the test's run after them.
        evaluate ("window.__states = 0; window.__JUCE__.backend.addEventListener('state', () => window.__states++);");
        const auto before = feedback();
        auto log = std::make_unique<ParameterLog> (*processor);

        const auto knob = screenCentreOf ("k-fb");
        const auto dragged = drag (knob, 10, 6);
        const auto ended = waitFor ([&log]
                                    { return log->heard().contains ("end fb"); },
                                    10);
        // a late echo would come within the frames after the release, then through the pipe
        waitForFrames (3);
        waitForPageMessages();
        const auto heard = log->heard();
        onMessageThread ([&log]
                         {
            log.reset();
            return true; });

        const auto after = feedback();
        const auto begins = heard.indexOf ("begin fb");
        const auto ends = heard.indexOf ("end fb");
        int beginCount = 0, endCount = 0, setsInside = 0, setsOutside = 0, others = 0;
        for (int i = 0; i < heard.size(); ++i)
        {
            if (heard[i] == "begin fb")
                ++beginCount;
            else if (heard[i] == "end fb")
                ++endCount;
            else if (heard[i] == "set fb")
                ++((i > begins && i < ends) ? setsInside : setsOutside);
            else
                ++others;
        }

        const auto detail = juce::String (before, 4) + " -> " + juce::String (after, 4) + "; " + heard.joinIntoString (", ").substring (0, 400);
        check (dragged && ended && beginCount == 1 && endCount == 1 && ends > begins && setsInside >= 3 && setsOutside == 0 && others == 0,
               "a real drag on the Feedback knob reaches the host as one begin, value changes and one end, on fb alone",
               detail);
        check (after > before + 0.2f, "the drag leaves the new Feedback value in the processor", detail);

        const auto shown = (double) pageValue ("Number(document.getElementById('k-fb').getAttribute('aria-valuenow'))");
        const auto normalised = onMessageThread ([this]
                                                 { return tamsel().apvts.getParameter ("fb")->getValue(); });
        check (std::abs (shown - normalised) < 1.5e-3, "the page shows the value it sent", juce::String (shown) + " vs " + juce::String (normalised));
        check ((int) pageValue ("window.__states") == 0, "the page's own change is not sent back to it as \"state\"", pageValue ("window.__states").toString());
    }

    void checkHostChangeMovesTheKnob()
    {
        evaluate ("const b = window.__JUCE__.backend; window.__feed = []; window.__sent = [];"
                  "b.addEventListener('meters', () => { if (window.__feed.length < 4000) window.__feed.push('meters'); });"
                  "b.addEventListener('state', s => window.__feed.push(['state', s.fb]));"
                  "const emit = b.emitEvent.bind(b); b.emitEvent = (n, p) => { window.__sent.push(n); return emit(n, p); };");
        // a tick after the listeners were added: whatever the drag left in flight has arrived
        waitFor ([this]
                 { return (int) pageValue ("window.__feed.filter(e => e === 'meters').length") >= 2; },
                 5);
        evaluate ("window.__feed = [];");

        const auto start = Clock::now();
        const auto hostValue = onMessageThread ([this]
                                                {
            auto* fb = tamsel().apvts.getParameter ("fb");
            fb->setValueNotifyingHost (fb->convertTo0to1 (0.9f));
            return tamsel().apvts.getRawParameterValue ("fb")->load(); });

        const auto text = [this]
        { return pageValue ("document.getElementById('k-fb').parentElement.querySelector('.kval').textContent").toString(); };
        const auto moved = waitFor ([&text]
                                    { return text() == "90%"; },
                                    5);
        say ("MEASURE host change to the page's knob text: " + juce::String (millisecondsSince (start), 1) + " ms (the next timer tick, the page drawing it, and this test polling for it)");
        check (moved, "a change made by the host moves the page's Feedback knob", text());

        const auto feed = pageValue ("window.__feed");
        int firstState = -1;
        if (const auto* events = feed.getArray())
            for (int i = 0; i < events->size() && firstState < 0; ++i)
                if ((*events)[i].isArray())
                    firstState = i;
        const auto stateFb = firstState >= 0 ? (double) feed[firstState][1] : 0.0;
        check (firstState >= 1 && feed[firstState - 1].toString() == "meters",
               "the host's change arrives as \"state\" right after that tick's \"meters\"",
               juce::JSON::toString (feed, true).substring (0, 300));
        check (stateFb == (double) hostValue,
               "\"state\" carries the processor's float widened, not a rounded decimal",
               juce::String (stateFb, 17));

        // anything the page would send back goes within its next frames
        waitForFrames (3);
        waitForPageMessages();
        const auto sent = pageValue ("window.__sent");
        check (sent.isArray() && ! sent.getArray()->contains ("params") && feedback() == hostValue,
               "the page applies the host's change without sending anything back",
               juce::JSON::toString (sent, true));
    }

    // Audio through the processor from a thread of its own, as in a host: the echo map must draw
    // the live echo trace on both sides and fill both output meters to the levels of the peaks
    // that "meters" brings. The map's pixels are compared with its picture from before the audio,
    // when the trace was two flat lines and the meters empty; then the screen region is
    // photographed from the X server for a person to see.
    void checkLiveMeters()
    {
        evaluate ("const c = document.getElementById('map');"
                  "window.__quietMap = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
                  "window.__quietSize = [c.width, c.height]; window.__meters = null;"
                  "window.__JUCE__.backend.addEventListener('meters', m => window.__meters = { at: performance.now(), m });");

        // Pixels that changed since the quiet picture: those of the trace halves, away from the
        // rows where the silent trace's flat lines ran, and the lit share of each meter column.
        const auto probe = [this]
        {
            return pageValue (
                "(() => {"
                " const c = document.getElementById('map'), q = window.__quietMap;"
                " if (c.width !== window.__quietSize[0] || c.height !== window.__quietSize[1]) return { resized: true };"
                " const W = c.clientWidth, H = c.clientHeight, k = c.width / W;"
                " const top = 6, bot = H - 14, mid = (top + bot) / 2, half = (bot - top) / 2 - 4;"
                " const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
                " const differs = (x, y) => { const i = 4 * (y * c.width + x);"
                "   return Math.abs(px[i] - q[i]) + Math.abs(px[i + 1] - q[i + 1]) + Math.abs(px[i + 2] - q[i + 2]) > 24; };"
                " const trace = [0, 0];"
                " for (let y = Math.ceil(top * k); y < Math.floor(bot * k); y++) {"
                "   const side = y / k < mid ? 0 : 1;"
                "   if (Math.abs((y + 0.5) / k - (mid + (side ? 1 : -1) * half / 2)) <= 1.5) continue;"
                "   for (let x = Math.ceil(18 * k); x < Math.floor((W - 30) * k); x++) if (differs(x, y)) trace[side]++;"
                " }"
                " const lit = [W - 14, W - 6].map(cx => { const x = Math.round(cx * k); let n = 0, all = 0;"
                "   for (let y = Math.ceil(top * k); y < Math.floor(bot * k); y++, all++) if (differs(x, y)) n++;"
                "   return Math.round(100 * n / all) / 100; });"
                " const f = window.__meters, peak = a => Array.isArray(a) && a.length ? Math.max(...a.map(Math.abs)) : 0;"
                " const level = p => Math.round(100 * Math.min(1, Math.max(0, (20 * Math.log10(p + 1e-6) + 48) / 48))) / 100;"
                " return { trace, lit, age: f ? Math.round(performance.now() - f.at) : -1,"
                "          level: f ? [level(f.m.l), level(f.m.r)] : [0, 0], wl: f ? peak(f.m.wl) : 0, wr: f ? peak(f.m.wr) : 0 };"
                "})()");
        };
        const auto shows = [] (const juce::var& seen)
        {
            // The last "meters" may have arrived after the frame that was read; polling meets a
            // frame drawn from the very levels soon enough.
            const auto meterShows = [&seen] (int i)
            { return (double) seen["level"][i] > 0.3 && std::abs ((double) seen["lit"][i] - (double) seen["level"][i]) < 0.06; };
            return (int) seen["trace"][0] > 150 && (int) seen["trace"][1] > 150 && meterShows (0) && meterShows (1)
                   && (int) seen["age"] >= 0 && (int) seen["age"] < 100;
        };

        const auto quiet = probe();
        const auto start = Clock::now();
        auto feed = std::make_unique<AudioFeed> (*processor);

        juce::var seen;
        const auto live = waitFor ([&]
                                   { return shows (seen = probe()); },
                                   50);
        say ("MEASURE audio start to the map showing the echoes on both sides and the meters: " + juce::String (millisecondsSince (start), 0)
             + " ms (the right side's first echo comes two delays after the first pluck)");

        const auto picture = pictureFolder.getChildFile ("live-meters.png");
        picture.deleteFile();
        const auto rect = pageValue ("(() => { const r = document.querySelector('.screen').getBoundingClientRect();"
                                     " return [r.left, r.top, r.width, r.height].map(Math.round); })()");
        const auto origin = onMessageThread ([this]
                                             { return editor->getScreenPosition(); });
        const auto geometry = juce::String ((int) rect[2]) + "x" + juce::String ((int) rect[3]) + "+" + juce::String (origin.x + (int) rect[0])
                              + "+" + juce::String (origin.y + (int) rect[1]);
        juce::ChildProcess import;
        const auto taken = rect.size() == 4
                           && import.start (juce::StringArray { "import", "-window", "root", "-crop", geometry, "+repage", picture.getFullPathName() })
                           && import.waitForProcessToFinish (10000) && import.getExitCode() == 0 && picture.getSize() > 0;
        const auto largestOutput = feed->largestOutput();
        feed.reset();

        say ("NOTE screenshot " + picture.getFullPathName());
        check (live && taken && largestOutput > 0.1f,
               "while audio plays through the processor the echo map draws the live trace and both output meters",
               "before the audio " + juce::JSON::toString (quiet, true) + ", with it " + juce::JSON::toString (seen, true)
                   + ", largest output " + juce::String (largestOutput, 3) + (taken ? "" : ", no picture"));
    }

    void checkPageSource()
    {
        const auto page = pageValue ("{ href: location.href, title: document.title,"
                                     "  prev: document.querySelector('#psPrev').textContent.codePointAt(0),"
                                     "  unit: !!document.querySelector('.unit'),"
                                     "  plugin: document.documentElement.classList.contains('in-plugin') }");
        check (page["href"].toString() == juce::WebBrowserComponent::getResourceProviderRoot(),
               "the page is loaded from the resource provider's root",
               page["href"].toString());
        check (page["title"].toString() == "Tamsel Delay" && (bool) page["unit"] && (bool) page["plugin"],
               "the embedded page is shown, in plug-in mode",
               juce::JSON::toString (page, true));
        check ((int) page["prev"] == 0x25c0,
               "the page's glyphs arrive intact (the previous-preset arrow)",
               page["prev"].toString());

        // The provider answers the root and "index.html" only; ask it from inside the page.
        evaluate ("window.__served = {}; for (const p of ['/', '/index.html', '/INDEX.HTML', '/index.htm', '/sub/index.html', '/x.js'])"
                  "  fetch(p).then(r => r.text().then(t => window.__served[p] = [r.status, r.headers.get('content-type'), t.length]),"
                  "                e => window.__served[p] = ['error', String(e)]);");
        waitFor ([this]
                 { return pageValue ("Object.keys(window.__served).length").toString() == "6"; },
                 20);
        const auto served = pageValue ("window.__served");
        const auto ok = [&served] (const char* path)
        { return (int) served[path][0] == 200 && served[path][1].toString().startsWith ("text/html") && (int) served[path][2] > 1000; };
        const auto missing = [&served] (const char* path)
        { return (int) served[path][0] != 200; };
        check (ok ("/") && ok ("/index.html") && missing ("/INDEX.HTML") && missing ("/index.htm") && missing ("/sub/index.html") && missing ("/x.js"),
               "the provider serves the page for / and /index.html and nothing else",
               juce::JSON::toString (served, true));
    }

    // The framework hands the helper's answers to the waiting callbacks in order, so an answer to
    // an evaluation that asked for none would go to the next request and leave that one waiting.
    void checkUnansweredEvaluation()
    {
        onMessageThread ([this]
                         {
            Access::webView (*editor).evaluateJavascript ("window.__unanswered = 1 + 1");
            return true; });
        const auto value = pageValue ("40 + 2");
        check ((int) value == 42 && (int) pageValue ("window.__unanswered") == 2,
               "an evaluation that asks for no answer gets none, and the next one gets its own",
               value.isVoid() ? "no answer" : value.toString());
    }

    // A window with nothing to paint lets its frame timer tick slowly. A repaint asked for then
    // is still painted, and a vertical-blank listener attached then is still called.
    void checkIdleWindowPaints()
    {
        struct Counted final : juce::Component
        {
            std::atomic<int> paints { 0 }, blanks { 0 };
            std::unique_ptr<juce::VBlankAttachment> attachment;
            void paint (juce::Graphics& g) override
            {
                g.fillAll (juce::Colours::black);
                ++paints;
            }
        };

        auto* counted = onMessageThread ([]
                                         {
            auto* c = new Counted();
            c->setBounds (0, 0, 48, 48);
            c->addToDesktop (0);
            c->setVisible (true);
            return c; });

        const auto painted = waitFor ([counted]
                                      { return counted->paints.load() > 0; });
        sleep (500); // with the paint done, no frame is wanted: the timer slows down

        const auto before = counted->paints.load();
        onMessageThread ([counted]
                         {
            counted->repaint();
            return true; });
        const auto repainted = waitFor ([counted, before]
                                        { return counted->paints.load() > before; });
        sleep (500); // and slows down again

        onMessageThread ([counted]
                         {
            counted->attachment = std::make_unique<juce::VBlankAttachment> (counted, [counted]
                                                                            { ++counted->blanks; });
            return true; });
        const auto called = waitFor ([counted]
                                     { return counted->blanks.load() >= 30; });

        check (painted && repainted && called, "a window whose frame timer went idle still paints a repaint and calls a listener attached later", juce::String (counted->paints.load()) + " paints, " + juce::String (counted->blanks.load()) + " vertical blanks");

        onMessageThread ([counted]
                         {
            delete counted;
            return true; });
    }

    void checkAnswerToReady()
    {
        // The notice held since construction came from the cache. A second "ready" from the
        // same document, recorded by listeners of the test's own.
        evaluate ("window.__heard = []; const b = window.__JUCE__.backend;"
                  "for (const n of ['presetList', 'update', 'presetLoaded']) b.addEventListener(n, p => window.__heard.push([n, p]));"
                  "b.emitEvent('ready', {});");
        waitFor ([this]
                 { return (int) pageValue ("window.__heard.length") >= 2; },
                 10);
        const auto heard = pageValue ("window.__heard");
        const auto* events = heard.getArray();
        const auto ok = events != nullptr && events->size() == 2
                        && (*events)[0][0].toString() == "presetList" && (*events)[0][1]["items"].isArray()
                        && (*events)[1][0].toString() == "update" && (*events)[1][1]["version"].toString() == "9.9.9"
                        && (*events)[1][1]["name"].toString() == "Tamsel Delay"
                        && (*events)[1][1]["url"].toString() == noticeUrl
                        && (*events)[1][1]["notes"].toString() == "Better echoes.";
        check (ok, "\"ready\" is answered with \"presetList\" and then the held \"update\"", juce::JSON::toString (heard, true));
    }

    void checkHeldNoticeAfterReload()
    {
        // The old document showed the notice too (its own listener heard the answer above), so
        // it is marked, and only a fresh document counts. The reload runs from a timer: an
        // evaluation that navigates away would never be answered.
        evaluate ("window.__oldDocument = true; setTimeout(() => location.reload(), 50);");
        const auto shown = waitFor ([this]
                                    { return (bool) pageValue ("!window.__oldDocument && !document.getElementById('updBar').hidden"
                                                               " && document.getElementById('updText').textContent.includes('9.9.9')"); },
                                    20);
        check (shown, "a reloaded page shows the held update notice that answers its \"ready\"");
    }

    // A click on the notice's close button: the page hides the bar and sends "updateDismiss",
    // which the editor writes into the cache.
    void checkDismissal()
    {
        // The button's own click handler, run from the page (until the page scales to the window,
        // the bar lies below the bottom edge of the view, out of reach of a real pointer).
        evaluate ("document.getElementById('updX').click()");
        const auto hidden = waitFor ([this]
                                     { return (bool) pageValue ("document.getElementById('updBar').hidden"); },
                                     20);
        const auto written = waitFor ([]
                                      { return cachedAttribute ("dismissed") == "9.9.9"; },
                                      20);
        check (hidden && written && cachedAttribute ("latest") == "9.9.9",
               "closing the notice hides it and records the dismissed version in the cache",
               "hidden " + juce::String ((int) hidden) + ", dismissed '" + cachedAttribute ("dismissed") + "'");
        check (onMessageThread ([this]
                                { return Access::pendingUpdate (*editor)["version"].toString() == "9.9.9"; }),
               "the editor keeps the dismissed notice for a later \"ready\"");

        // What a check finds while the page is ready goes out at once.
        onMessageThread ([this]
                         {
            Access::onUpdateAvailable (*editor) ({ "9.9.10", noticeUrl, "" });
            return true; });
        check (waitFor ([this]
                        { return noticeBarShows ("9.9.10"); },
                        20),
               "a newer release found while the page is ready shows at once");
    }

    // A host that closes a plug-in window may only unmap it and keep the editor. The web view
    // then hides, and what the editor has for the page meanwhile (a notice, a host's change)
    // reaches it as soon as the window is mapped again.
    void checkUnmappedWindow()
    {
        const auto webViewVisible = [this]
        { return onMessageThread ([this]
                                  { return Access::webView (*editor).isVisible(); }); };
        onMessageThread ([this]
                         {
            mapAsAHostWould (*window, false);
            return true; });
        check (waitFor ([&]
                        { return ! webViewVisible(); },
                        20),
               "an unmapped window hides the web view");

        const auto fedBefore = onMessageThread ([this]
                                                {
            Access::onUpdateAvailable (*editor) ({ "9.9.11", noticeUrl, "" });
            auto* mix = tamsel().apvts.getParameter ("mix");
            mix->setValueNotifyingHost (mix->convertTo0to1 (0.75f));
            return Access::lastSentValues (*editor); });
        // a tick of the editor's timer while nobody sees the page builds nothing for it
        const auto fedHidden = onMessageThread ([this]
                                                {
            editor->timerCallback();
            return Access::lastSentValues (*editor); });
        check (fedHidden == fedBefore, "a tick while the window is unmapped builds no \"state\" for the hidden page");

        onMessageThread ([this]
                         {
            mapAsAHostWould (*window, true);
            return true; });
        const auto mixText = [this]
        { return pageValue ("document.getElementById('k-mix').parentElement.querySelector('.kval').textContent").toString(); };
        const auto current = waitFor ([&]
                                      { return webViewVisible() && noticeBarShows ("9.9.11") && mixText().startsWith ("75%"); },
                                      20);
        check (current, "mapped again, the page shows the notice and the host's change that came while it was hidden", "Mix " + mixText() + ", notice 9.9.11 shown " + juce::String ((int) noticeBarShows ("9.9.11")));
        const auto onScreen = waitFor ([this]
                                       { return embeddedWindow().viewable; },
                                       20);
        check (onScreen, "mapped again, the web view's own window is on screen", describe (embeddedWindow()));

        checkQuickHideAndShow();
        checkEventsReadAhead();
    }

    // Each window's check for finished paints reads whatever waits on the framework's X
    // connection into Xlib's queue, and the framework's event handler runs only when the
    // connection has more to read. The web view's request to be shown again, read that way, must
    // still be handled: an editor that paints nothing more may get no other event.
    void checkEventsReadAhead()
    {
        const auto readAhead = onMessageThread ([this]
                                                { return hideAndShowUnheard (Access::webView (*editor)) ? paintAndReadEventsAhead (*editor) : 0; });

        const auto back = waitFor ([this]
                                   { return embeddedWindow().viewable; },
                                   20);
        check (readAhead > 0 && back, "a web view whose request to be shown was read ahead of the event handler comes back on screen", describe (embeddedWindow()) + "; " + juce::String (readAhead) + " events read ahead");
    }

    // Hides the web view and shows it again while the message thread stays here, deaf to its
    // window's events: true once the helper has hidden its window and then asked to be shown. The
    // guards stay inside the message thread's own answer limit. On the message thread.
    static bool hideAndShowUnheard (juce::Component& webView)
    {
        const auto until = [&webView] (auto done)
        {
            for (const auto start = Clock::now(); millisecondsSince (start) < 7000; juce::Thread::sleep (2))
                if (done (embeddedWindowStateOf (webView)))
                    return true;
            return false;
        };
        webView.setVisible (false);
        const auto hidden = until ([] (const EmbeddedWindowState& s)
                                   { return s.found && ! s.viewable && ! s.askedToShow; });
        webView.setVisible (true);
        return hidden && until ([] (const EmbeddedWindowState& s)
                                { return s.askedToShow; });
    }

    EmbeddedWindowState embeddedWindow()
    {
        return onMessageThread ([this]
                                { return embeddedWindowStateOf (Access::webView (*editor)); });
    }

    static juce::String describe (const EmbeddedWindowState& state)
    {
        return juce::String (state.found ? "" : "no embedded window; ") + (state.viewable ? "viewable" : "not viewable") + ", "
               + (state.askedToShow ? "asks to be shown" : "asks to stay hidden") + ", at " + state.onScreen.toString();
    }

    // The web view's helper hides and shows its window in its own time, and the editor's side
    // hears of it when its message thread gets to the window's events. When the helper has
    // hidden its window and shown it again before that (a busy machine, a window closed and
    // opened again at once), the window must come back on screen all the same: the helper hides
    // its window itself but leaves mapping it again to the embedder, and the page must take real
    // pointer input again (the clicks that follow show it). The editor's own checks of its
    // window between must not hold the window's events back from the framework.
    void checkQuickHideAndShow()
    {
        const auto heardLate = onMessageThread ([this]
                                                {
            const auto shown = hideAndShowUnheard (Access::webView (*editor));
            // A tick of the editor's timer comes before the framework reads the window's events,
            // as it may at any time.
            editor->timerCallback();
            return shown; });

        if (! heardLate)
            say ("NOTE the helper did not hide and show its window while the message thread waited");

        const auto back = waitFor ([this]
                                   { return embeddedWindow().viewable; },
                                   20);
        check (back, "a web view hidden and shown again before the editor's side hears of it comes back on screen", describe (embeddedWindow()));
    }

    void checkRealClicksAndPanic()
    {
        waitForPageInPlace ("ver");
        evaluate ("window.__pressed = []; document.addEventListener('pointerdown', e => window.__pressed.push(e.target.id), true);");
        onMessageThread ([this]
                         {
            tamsel().clearRequested = false;
            return true; });

        const auto stop = screenCentreOf ("osdL");
        const auto clicked = click (stop);
        const auto reached = waitFor ([this]
                                      { return pageValue ("window.__pressed.includes('osdL')"); },
                                      20);
        check (clicked && reached, "a real click on the STOP control reaches it in the page", juce::JSON::toString (pageValue ("window.__pressed"), true));

        evaluate ("window.__JUCE__.backend.emitEvent('panic', {})");
        check (waitFor ([this]
                        { return tamsel().clearRequested.load(); }),
               "\"panic\" from the page sets the processor's clear request");
    }

    void checkUiSettings()
    {
        evaluate ("window.__JUCE__.backend.emitEvent('ui', { tint: 0.25, neg: true })");
        check (waitFor ([this]
                        { return tamsel().uiTint.load() == 0.25f && tamsel().uiNeg.load(); }),
               "\"ui\" from the page stores tint and negative mode");

        evaluate ("window.__JUCE__.backend.emitEvent('ui', { neg: false })");
        check (waitFor ([this]
                        { return ! tamsel().uiNeg.load(); })
                   && tamsel().uiTint.load() == 0.25f,
               "\"ui\" with only neg switches negative mode off and leaves the tint");
    }

    // The real page reports its stage's height and the editor gives the window the stage's aspect.
    void checkWindowFitsTheStage()
    {
        const auto stageHeight = (int) pageValue ("document.getElementById('stage').offsetHeight");
        const auto fitted = waitFor ([this, stageHeight]
                                     { return onMessageThread ([this, stageHeight]
                                                               { return editor->getWidth() == 728 && editor->getHeight() == juce::roundToInt (728.0 / 750.0 * stageHeight); }); },
                                     20);
        const auto size = onMessageThread ([this]
                                           { return editor->getLocalBounds(); });
        const auto scale = pageValue ("document.getElementById('stage').style.transform").toString();
        check (fitted && stageHeight > 400, "the window takes the aspect of the stage that the page reports", juce::String (size.getWidth()) + " x " + juce::String (size.getHeight()) + " for a stage of 750 x " + juce::String (stageHeight) + ", " + scale);
    }

    // Negative mode through a real click on its switch: the page is inverted, the photograph in the
    // Time knob keeps its colours. The pictures stay in the picture folder for a person to see.
    void checkNegativeMode()
    {
        const auto& folder = pictureFolder;
        const auto photo = screenRectOf ("(() => { const r = document.querySelector('.big .photo').getBoundingClientRect();"
                                         " return [r.left + r.width * 0.3, r.top + r.height * 0.35, r.width * 0.4, r.height * 0.4]; })()");
        const auto card = screenRectOf ("(() => { const r = document.getElementById('kMain').getBoundingClientRect();"
                                        " return [r.left, r.bottom + 40, 60, 12]; })()");
        const auto editorArea = onMessageThread ([this]
                                                 { return editor->getScreenBounds(); });

        const auto plainPhoto = grab (photo, folder.getChildFile ("photo-plain.png"));
        const auto plainCard = grab (card, folder.getChildFile ("card-plain.png"));

        click (screenCentreOf ("negBtn"));
        const auto switched = waitFor ([this]
                                       { return tamsel().uiNeg.load() && (bool) pageValue ("document.documentElement.classList.contains('neg')"); },
                                       20);
        // past the filter's transition: the card on the screen shows it inverted and the
        // photograph has stopped changing from one picture to the next
        juce::Image negCard, negPhoto, lastPhoto;
        waitFor ([&]
                 {
                     negCard = grab (card, folder.getChildFile ("card-neg.png"));
                     negPhoto = grab (photo, folder.getChildFile ("photo-neg.png"));
                     const auto steady = lastPhoto.isValid() && negPhoto.isValid() && meanDifference (lastPhoto, negPhoto) < 0.5;
                     lastPhoto = negPhoto;
                     return steady && negCard.isValid() && brightness (negCard) > 190.0; },
                 100);
        grab (editorArea, folder.getChildFile ("window-neg.png"));
        check (switched, "a real click on Negative inverts the page and stores the mode in the processor");

        const auto change = meanDifference (plainPhoto, negPhoto);
        say ("MEASURE photograph in negative mode: mean difference " + juce::String (change, 2) + " of 255");
        say ("NOTE picture " + folder.getChildFile ("window-neg.png").getFullPathName());
        check (plainPhoto.isValid() && brightness (plainPhoto) > 60.0 && change < 4.0,
               "the photograph keeps its colours in negative mode",
               "mean difference " + juce::String (change, 2));
        check (brightness (plainCard) < 60.0 && brightness (negCard) > 190.0,
               "the card around it is inverted",
               juce::String (brightness (plainCard), 1) + " -> " + juce::String (brightness (negCard), 1));

        // A press where the pointer already rests, without any motion before it, does not reach
        // the web view's window here; a person's hand always moves a little.
        click (screenCentreOf ("negBtn") + juce::Point<int> (4, 0));
        check (waitFor ([this]
                        { return ! tamsel().uiNeg.load(); },
                        20),
               "a second click switches negative mode off");
    }

    juce::Rectangle<int> screenRectOf (const juce::String& expression)
    {
        const auto r = pageValue (expression);
        const auto origin = onMessageThread ([this]
                                             { return editor->getScreenPosition(); });
        return juce::Rectangle<double> ((double) r[0], (double) r[1], (double) r[2], (double) r[3]).toNearestInt() + origin;
    }

    // A picture of a part of the screen, taken through the X server as a person would see it.
    static juce::Image grab (juce::Rectangle<int> area, const juce::File& file)
    {
        file.deleteFile();
        juce::ChildProcess import;
        const auto geometry = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY());
        if (import.start (juce::StringArray { "import", "-window", "root", "-crop", geometry, "+repage", file.getFullPathName() }))
            import.waitForProcessToFinish (10000);
        return juce::ImageFileFormat::loadFrom (file);
    }

    static double brightness (const juce::Image& image)
    {
        double total = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                total += (c.getRed() + c.getGreen() + c.getBlue()) / 3.0;
            }
        return image.isValid() ? total / (image.getWidth() * image.getHeight()) : 0.0;
    }

    static double meanDifference (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || a.getBounds() != b.getBounds())
            return 255.0;
        double total = 0.0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y);
                const auto q = b.getPixelAt (x, y);
                total += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
            }
        return total / (3.0 * a.getWidth() * a.getHeight());
    }

    void checkUnfocus()
    {
        // A click into the page hands the keyboard to the web view's own window.
        click (screenCentreOf ("map"));
        evaluate ("window.__JUCE__.backend.emitEvent('unfocus', {})");
        check (waitFor ([this]
                        { return onMessageThread ([this]
                                                  { return editor->hasKeyboardFocus (false); }); },
                        10),
               "\"unfocus\" gives the keyboard focus back to the editor");
    }

    // The preset files end to end: the page's dialog saves and deletes through the editor, the
    // files land in the presets folder of the run's home and in its trash, and imports reach the
    // page, through importPresetFile directly and through the framework's own file dialog (Linux
    // has no desktop dialog tool installed here).
    void playPresets()
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        const auto folder = getPresetsFolder();
        check (folder.getFullPathName() == home.getFullPathName() + "/Documents/Tamsel Delay/Presets",
               "the presets folder lies in the documents folder of the run's home",
               folder.getFullPathName());
        // Its note holds what the escape before an event and the pipe to the web view's helper
        // must carry through unchanged: quotes, backslashes and characters beyond ASCII.
        const auto note = juce::String (R"(it's \ and \' and \\'' and "\"' \n '\ )") + juce::String::fromUTF8 ("\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5");
        folder.getChildFile ("Waiting.tamsel").replaceWithText (R"({"mix": 0.5, "note": )" + juce::JSON::toString (note) + "}");

        const auto readyMs = openEditor();
        check (readyMs >= 0.0, "the page sends \"ready\" after the editor is built");
        if (readyMs < 0.0)
            return;

        check (waitFor ([this]
                        { return (bool) pageValue (hasOption ("u:Waiting")); },
                        20),
               "the answer to \"ready\" lists the preset files in the page's selector");

        // What the page sends and hears from now on.
        evaluate ("const b = window.__JUCE__.backend; const send = b.emitEvent.bind(b);"
                  "window.__sent = []; window.__heard = [];"
                  "b.emitEvent = (n, p) => { window.__sent.push([n, JSON.parse(JSON.stringify(p ?? null))]); return send(n, p); };"
                  "for (const n of ['presetList', 'presetLoaded']) b.addEventListener(n, p => window.__heard.push([n, p]));");

        const auto saved = checkSaveFromTheDialog (folder);
        check (pageValue ("window.__heard.find(([n]) => n === 'presetList')[1].items.find(i => i.name === 'Waiting').data.note").toString() == note,
               "quotes, backslashes and characters beyond ASCII in a preset reach the page as they are in the file",
               pageValue ("JSON.stringify(window.__heard.find(([n]) => n === 'presetList'))").toString());

        // What an event of a text of many quotes costs the message thread; the escape before the
        // page once copied the whole text per quote, which took minutes for this one.
        const auto quotes = juce::String::repeatedString ("'", 1 << 20);
        const auto sendMs = onMessageThread ([this, &quotes]
                                             {
                                                 const auto start = Clock::now();
                                                 Access::webView (*editor).emitEventIfBrowserIsVisible ("probe", quotes);
                                                 return millisecondsSince (start); });
        say ("MEASURE an event of 1 MiB of quotes: " + juce::String (sendMs, 1) + " ms on the message thread");

        // and back: a name beyond ASCII from the page names the file it saves and deletes
        const auto name = juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5");
        const auto file = fileIn (folder, name + ".tamsel");
        evaluate ("window.__JUCE__.backend.emitEvent('presetSave', { name: " + juce::JSON::toString (name) + ", data: { mix: 0.25 } })");
        check (waitFor ([&file]
                        { return file.existsAsFile(); }),
               "a preset name beyond ASCII from the page names the file it saves",
               name);
        evaluate ("window.__JUCE__.backend.emitEvent('presetDelete', { name: " + juce::JSON::toString (name) + " })");
        check (waitFor ([&file]
                        { return ! file.exists(); }),
               "and the file it deletes",
               name);

        checkDeleteIntoTheTrash (home, folder, saved);
        checkImportOfAChosenFile (home, folder);
        checkTheFileDialog (home, folder);
    }

    // Under load the web view's own window has been seen to sit at the top-level window's
    // corner for a while after the window appeared, instead of at the editor's, so that clicks
    // aimed by the editor's bounds land 27 pixels off. Clicks on an inert element (a plain text)
    // show where the page lies; this waits, up to 5 s, until it lies where the editor is, and
    // then aims at wherever the page lies. A page that no real click reaches cannot be aimed at:
    // that fails here, with what the X server says of the web view's window, and the scenario
    // stops.
    void waitForPageInPlace (const juce::String& inertElementId)
    {
        const auto start = Clock::now();
        juce::Point<int> lies, editorAt;

        do
        {
            evaluate ("window.__landed = null; document.addEventListener('pointerdown',"
                      " e => (window.__landed = [e.clientX, e.clientY]), { capture: true, once: true });");
            const auto aimed = screenCentreOf (inertElementId);
            const auto clicked = click (aimed);
            waitFor ([this]
                     { return pageValue ("window.__landed").isArray(); },
                     20);
            const auto landed = pageValue ("window.__landed");
            if (! landed.isArray())
            {
                check (false, "a real click reaches the page, so that the test can aim at it", "clicked " + aimed.toString() + (clicked ? "" : " (xdotool failed)") + " on \"" + inertElementId + "\", nothing landed; web view window " + describe (embeddedWindow()) + "; page " + pageValue ("document.visibilityState").toString() + "; picture cannot-aim.png");
                grab (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea, pictureFolder.getChildFile ("cannot-aim.png"));
                throw CannotAim {};
            }

            editorAt = onMessageThread ([this]
                                        { return editor->getScreenPosition(); });
            lies = aimed - juce::Point<int> ((int) landed[0], (int) landed[1]);
            if (lies == editorAt)
                return;

            sleep (250); // the next try, while the window manager and the helper settle
        } while (millisecondsSince (start) < 5000);

        say ("NOTE the page stays at " + lies.toString() + " on the screen, the editor at " + editorAt.toString() + "; clicks aim at the page");
        pageOrigin = lies;
        pageOriginMeasured = true;
    }

    static juce::String hasOption (const juce::String& value)
    {
        return "[...document.getElementById('preset').options].some(o => o.value === " + juce::JSON::toString (value) + ")";
    }

    static juce::File fileIn (const juce::File& folder, const juce::String& name)
    {
        return juce::File (folder.getFullPathName() + "/" + name);
    }

    bool typeText (const juce::String& text)
    {
        juce::ChildProcess xdotool;
        return xdotool.start (juce::StringArray { "xdotool", "type", "--delay", "30", text })
               && xdotool.waitForProcessToFinish (10000)
               && xdotool.getExitCode() == 0;
    }

    // Saves through real clicks and typing in the dialog; returns the file the editor wrote.
    juce::File checkSaveFromTheDialog (const juce::File& folder)
    {
        waitForPageInPlace ("ver");
        click (screenCentreOf ("psOpen"));
        check (waitFor ([this]
                        { return (bool) pageValue ("!document.getElementById('pwin').hidden"); },
                        20),
               "\"Save / Load\" opens the preset dialog");

        // The web view hands keys to the page at once but pointer events one by one, so keys typed
        // before the page has handled the click would overtake it: typing starts once the click
        // has put the page's focus into the name field.
        click (screenCentreOf ("pwName"));
        check (waitFor ([this]
                        { return pageValue ("document.activeElement === document.getElementById('pwName')").equals (true); },
                        20),
               "a click into the name field gives it the page's focus");
        check (typeText ("Night/Dub: 2")
                   && waitFor ([this]
                               { return pageValue ("document.getElementById('pwName').value").toString() == "Night/Dub: 2"; },
                               20),
               "typing reaches the name field",
               pageValue ("document.getElementById('pwName').value").toString());

        const auto file = fileIn (folder, "NightDub 2.tamsel");
        const auto start = Clock::now();
        click (screenCentreOf ("pwSave"));
        const auto written = waitFor ([&file]
                                      { return file.existsAsFile(); });
        say ("MEASURE Save click to the file on disk: " + juce::String (millisecondsSince (start), 1) + " ms");
        check (written, "Save in the dialog writes the preset file under the cleaned name", file.getFullPathName());

        const auto sent = pageValue ("window.__sent.filter(e => e[0] === 'presetSave').map(e => e[1])");
        const auto text = file.loadFileAsString();
        check (sent.size() == 1 && sent[0]["name"].toString() == "NightDub 2"
                   && juce::JSON::toString (juce::JSON::parse (text), true) == juce::JSON::toString (sent[0]["data"], true),
               "the file holds exactly the preset that the page sent",
               juce::JSON::toString (sent, true));
        check (text.startsWith ("{\r\n  \"agc\": true,\r\n  \"mode\": \"pp\",\r\n") && text.endsWith ("\r\n}")
                   && text.replace ("\r\n", "").indexOfAnyOf ("\r\n") < 0,
               "the file is laid out with CRLF line ends and no final line end",
               text.substring (0, 60).replace ("\r", "\\r").replace ("\n", "\\n"));
        check (waitFor ([this]
                        { return (bool) pageValue (hasOption ("u:NightDub 2") + " && document.getElementById('pwNote').textContent === 'Saved NightDub 2'"); },
                        20),
               "the page shows the saved preset");
        return file;
    }

    void checkDeleteIntoTheTrash (const juce::File& home, const juce::File& folder, const juce::File& saved)
    {
        const auto content = saved.loadFileAsString();
        const juce::String button ("document.querySelector('#pwList button[aria-label=\"Delete NightDub 2\"]')");
        waitForPageInPlace ("pwTitle");
        click (screenCentreOfElement (button));
        const auto armed = waitFor ([this, &button]
                                    { return pageValue (button + ".textContent").toString() == "Delete?"; },
                                    20);
        check (armed && saved.existsAsFile(), "a first click on the delete button only asks again");

        click (screenCentreOfElement (button));
        check (waitFor ([&saved]
                        { return ! saved.exists(); }),
               "the second click deletes the preset file");
        const auto inTrash = fileIn (home.getChildFile (".local/share/Trash/files"), "NightDub 2.tamsel");
        check (inTrash.existsAsFile() && inTrash.loadFileAsString() == content, "the file is in the trash, unchanged", inTrash.getFullPathName());
        check (waitFor ([this]
                        { return ! (bool) pageValue (hasOption ("u:NightDub 2")) && (bool) pageValue (hasOption ("u:Waiting")); },
                        20),
               "the list that follows no longer holds it");
        check (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 1, "nothing else was written into the folder");
    }

    void checkImportOfAChosenFile (const juce::File& home, const juce::File& folder)
    {
        const auto downloads = home.getChildFile ("Downloads");
        downloads.createDirectory();
        const auto chosen = fileIn (downloads, "Imported Dub.json");
        chosen.replaceWithText (R"({"name": "Other", "data": {"mix": 0.66, "mode": "normal", "div": "1/4"}})");
        evaluate ("window.__heard.length = 0;");

        onMessageThread ([this, chosen]
                         {
            importPresetFile (juce::Component::SafePointer<TamselAudioProcessorEditor> (editor.get()), chosen);
            return true; });

        const auto file = fileIn (folder, "Imported Dub.tamsel");
        check (file.loadFileAsString() == "{\r\n  \"mix\": 0.66,\r\n  \"mode\": \"normal\",\r\n  \"div\": \"1/4\"\r\n}",
               "an import writes only the wrapped preset, under the chosen file's name",
               file.loadFileAsString());
        const auto shown = waitFor ([this]
                                    { return (bool) pageValue ("document.getElementById('preset').value === 'u:Imported Dub'"
                                                               " && document.querySelector('#k-mix ~ .kval').textContent === '66% wet'"
                                                               " && document.getElementById('mNormal').getAttribute('aria-pressed') === 'true'"
                                                               " && document.getElementById('pwNote').textContent === 'Loaded Imported Dub'"); },
                                    20);
        const auto heard = pageValue ("window.__heard.map(e => e[0] + ' ' + (e[1].name ?? e[1].items.map(i => i.name).sort().join(',')))");
        check (shown && juce::JSON::toString (heard, true) == R"(["presetList Imported Dub,Waiting", "presetLoaded Imported Dub"])",
               "the page hears the new list, then the imported preset, and shows it selected and loaded",
               juce::JSON::toString (heard, true));

        const auto raw = [this] (const char* id)
        { return tamsel().apvts.getRawParameterValue (id)->load(); };
        check (waitFor ([&raw]
                        { return std::abs (raw ("mix") - 0.66f) < 1.0e-6f && raw ("pingpong") < 0.5f; },
                        20),
               "the loaded preset reaches the processor's parameters",
               "mix " + juce::String (raw ("mix")) + ", pingpong " + juce::String (raw ("pingpong")));
    }

    int fileDialogsShown()
    {
        return onMessageThread ([]
                                {
            int count = 0;
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)); box != nullptr && box->isShowing())
                    ++count;
            return count; });
    }

    template <typename Type>
    static Type* findChild (juce::Component& parent, std::function<bool (Type&)> accept = {})
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* match = dynamic_cast<Type*> (child); match != nullptr && (! accept || accept (*match)))
                return match;
            if (auto* inner = findChild<Type> (*child, accept))
                return inner;
        }
        return nullptr;
    }

    // Works the open dialog as a person would: goes to folder, types the file name, and presses
    // the button with the given text. False when there is no such dialog or button.
    bool answerFileDialog (const juce::File& folder, const juce::String& fileName, const juce::String& buttonText)
    {
        return onMessageThread ([folder, fileName, buttonText]
                                {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            {
                auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i));
                if (box == nullptr || ! box->isShowing())
                    continue;
                if (auto* browser = findChild<juce::FileBrowserComponent> (*box); browser != nullptr && fileName.isNotEmpty())
                {
                    browser->setRoot (folder);
                    browser->setFileName (fileName);
                }
                if (auto* button = findChild<juce::TextButton> (*box, [&buttonText] (juce::TextButton& b) { return b.getButtonText() == buttonText; }))
                {
                    button->triggerClick();
                    return true;
                }
            }
            return false; });
    }

    void checkTheFileDialog (const juce::File& home, const juce::File& folder)
    {
        const auto downloads = home.getChildFile ("Downloads");
        fileIn (downloads, "Picked.tamsel").replaceWithText (R"({"mix": 0.2, "satType": "fuzz"})");
        const auto filesBefore = folder.getNumberOfChildFiles (juce::File::findFiles);

        waitForPageInPlace ("pwTitle");
        click (screenCentreOf ("pwLoad"));
        const auto shown = waitFor ([this]
                                    { return fileDialogsShown() == 1; },
                                    20);
        const auto first = onMessageThread ([this]
                                            { return Access::presetChooser (*editor); });
        const auto opening = onMessageThread ([]() -> std::pair<juce::String, juce::File>
                                              {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
                    if (auto* browser = findChild<juce::FileBrowserComponent> (*box))
                        return { box->getName(), browser->getRoot() };
            return {}; });
        check (shown && opening.first == "Load a Tamsel preset" && opening.second == folder,
               "\"Load preset file\" opens the file dialog \"Load a Tamsel preset\" in the presets folder",
               opening.first + " in " + opening.second.getFullPathName());

        evaluate ("window.__JUCE__.backend.emitEvent('presetLoad', {})");
        const auto replaced = waitFor ([this, first]
                                       { return onMessageThread ([this]
                                                                 { return Access::presetChooser (*editor); })
                                                != first; },
                                       20);
        check (replaced && waitFor ([this]
                                    { return fileDialogsShown() == 1; },
                                    20),
               "a second \"presetLoad\" replaces the dialog: one dialog stays");

        evaluate ("window.__heard.length = 0;");
        check (answerFileDialog ({}, {}, "Cancel") && waitFor ([this]
                                                               { return fileDialogsShown() == 0; },
                                                               20),
               "Cancel closes the dialog");
        // what a cancelled dialog would send goes from the message thread to the page
        waitForEditorMessages();
        check ((int) pageValue ("window.__heard.length") == 0 && folder.getNumberOfChildFiles (juce::File::findFiles) == filesBefore,
               "a cancelled dialog sends nothing and writes nothing");

        evaluate ("window.__JUCE__.backend.emitEvent('presetLoad', {})");
        waitFor ([this]
                 { return fileDialogsShown() == 1; },
                 20);
        const auto opened = answerFileDialog (downloads, "Picked.tamsel", "Open");
        const auto imported = waitFor ([this]
                                       { return (bool) pageValue ("document.getElementById('preset').value === 'u:Picked'"
                                                                  " && document.getElementById('stFuzz').getAttribute('aria-pressed') === 'true'"); },
                                       20);
        check (opened && imported && fileIn (folder, "Picked.tamsel").existsAsFile(),
               "a file picked in the dialog is imported and loaded in the page");

        // Closing the editor while the dialog is open takes the dialog with it.
        evaluate ("window.__JUCE__.backend.emitEvent('presetLoad', {})");
        waitFor ([this]
                 { return fileDialogsShown() == 1; },
                 20);
        onMessageThread ([this]
                         { return closeEditor(); });
        check (waitFor ([this]
                        { return fileDialogsShown() == 0; },
                        20),
               "closing the editor closes its file dialog");
    }

    //==============================================================================
    // The editor is always the page.

    int refusedNavigations()
    {
        return onMessageThread ([this]
                                { return Access::refusedNavigations (*editor); });
    }

    // The same document still shows and answers: its address, and a mark that only this document
    // carries (any other load, a reload too, loses it).
    bool pageStayed (juce::String& seen)
    {
        const auto page = pageValue ("({ href: location.href, mark: window.__mark ?? null, title: document.title })");
        seen = juce::JSON::toString (page, true);
        return page["href"].toString() == juce::WebBrowserComponent::getResourceProviderRoot() && page["mark"].toString() == "kept"
               && page["title"].toString() == "Tamsel Delay";
    }

    // The viewable top-level windows on the display that are not among those given.
    static juce::StringArray viewableWindowsBut (const juce::StringArray& known)
    {
        auto ids = ScreenGrabber().viewableTopLevelWindows();
        for (const auto& id : known)
            ids.removeString (id);
        return ids;
    }

    bool xdotoolDoes (const juce::StringArray& arguments)
    {
        juce::ChildProcess xdotool;
        auto command = arguments;
        command.insert (0, "xdotool");
        return xdotool.start (command) && xdotool.waitForProcessToFinish (10000) && xdotool.getExitCode() == 0;
    }

    bool rightClick (juce::Point<int> where)
    {
        return xdotoolDoes ({ "mousemove", "--sync", juce::String (where.x), juce::String (where.y), "click", "3" });
    }

    void playPageStays()
    {
        processor.reset (createPluginFilter());
        const auto readyMs = openEditor();
        check (readyMs >= 0.0, "the page sends \"ready\" after the editor is built");
        if (readyMs < 0.0)
            return;

        waitForPageInPlace ("ver");
        evaluate ("window.__mark = 'kept'; window.__menus = [];"
                  "window.addEventListener('contextmenu', e => window.__menus.push([e.target.id || e.target.tagName, e.defaultPrevented]));");
        juce::String seen;

        checkRightClicks();
        checkScriptsCannotLeave();
        checkKeysInATextField();

        check (pageStayed (seen), "after all of it the page is the same document, and answers", seen);
    }

    // A right-click on the page opens no menu at all; in a text field the web engine's editing
    // menu still opens (it has no navigation items). The text field's menu also shows that a
    // menu would be seen, and that none was open: an open menu takes the next click itself, and
    // the text field would never hear it.
    void checkRightClicks()
    {
        const auto windowsBefore = ScreenGrabber().viewableTopLevelWindows();
        const auto onMap = screenCentreOf ("map");
        rightClick (onMap);
        const auto heard = waitFor ([this]
                                    { return (int) pageValue ("window.__menus.length") >= 1; },
                                    10);
        const auto first = pageValue ("window.__menus[0]");
        check (heard && first[0].toString() == "map" && (bool) first[1], "a right-click on the page asks for its menu and the page refuses it", juce::JSON::toString (first, true));

        const auto editorArea = onMessageThread ([this]
                                                 { return editor->getScreenBounds(); });
        grab (editorArea, pictureFolder.getChildFile ("right-click-page.png"));
        say ("NOTE picture " + pictureFolder.getChildFile ("right-click-page.png").getFullPathName());

        click (screenCentreOf ("psOpen"));
        waitFor ([this]
                 { return (bool) pageValue ("!document.getElementById('pwin').hidden"); },
                 20);
        rightClick (screenCentreOf ("pwName"));
        juce::StringArray menus;
        const auto menuShown = waitFor ([&]
                                        {
                                            menus = viewableWindowsBut (windowsBefore);
                                            return ! menus.isEmpty(); },
                                        50);
        const auto inField = pageValue ("window.__menus");
        check (menuShown && inField.size() == 2 && inField[1][0].toString() == "pwName" && ! (bool) inField[1][1],
               "a right-click in a text field opens the web engine's editing menu, and no menu was open before it",
               juce::JSON::toString (inField, true) + ", new windows " + menus.joinIntoString (" "));
        grab (editorArea.expanded (0, 200), pictureFolder.getChildFile ("text-field-menu.png"));
        say ("NOTE picture " + pictureFolder.getChildFile ("text-field-menu.png").getFullPathName());

        xdotoolDoes ({ "key", "Escape" });
        const auto menuClosed = waitFor ([&windowsBefore]
                                         { return viewableWindowsBut (windowsBefore).isEmpty(); },
                                         50);
        check (menuClosed, "Escape closes the text field's menu");
    }

    // Every way a script can take a document elsewhere is refused by the editor, and the page
    // goes on as it was. Each runs from a timer: an evaluation that navigates would never answer.
    void checkScriptsCannotLeave()
    {
        const char* const calls[] = {
            "history.back()",
            "history.go(-1)",
            "location.assign('https://example.invalid/')",
            "location.href = 'about:blank'",
            "window.open('https://example.invalid/', '_self')",
            "document.body.appendChild(Object.assign(document.createElement('a'), { href: 'https://example.invalid/' })).click()",
        };

        for (const auto* call : calls)
        {
            const auto before = refusedNavigations();
            evaluate (juce::String ("setTimeout(() => { ") + call + "; }, 0);");
            const auto refused = waitFor ([&]
                                          { return refusedNavigations() > before; },
                                          10);
            juce::String seen;
            check (pageStayed (seen) && refused, juce::String ("the editor refuses ") + call + " and the page stays", seen);
        }

        // A page's script may not even ask for a local file (the web engine refuses that itself),
        // but a file dropped onto the web view is opened by the web engine on the user's behalf:
        // it comes to the editor as a navigation to the file's address, like this one.
        const auto before = refusedNavigations();
        onMessageThread ([this]
                         {
            Access::webView (*editor).goToURL ("file:///tmp/dropped.txt");
            return true; });
        const auto refused = waitFor ([&]
                                      { return refusedNavigations() > before; },
                                      10);
        juce::String seen;
        check (pageStayed (seen) && refused, "the editor refuses a file's address and the page stays", seen);
    }

    // Keys reach a text field of the page; the history keys there take the page nowhere.
    void checkKeysInATextField()
    {
        click (screenCentreOf ("pwName"));
        evaluate ("const f = document.getElementById('pwName'); f.value = ''; window.__keys = [];"
                  "f.addEventListener('keydown', e => window.__keys.push(e.key));");
        const auto before = refusedNavigations();
        xdotoolDoes ({ "type", "--delay", "30", "ab" });
        xdotoolDoes ({ "key", "--delay", "30", "alt+Left", "alt+Right", "BackSpace", "F9" });
        const auto arrived = waitFor ([this]
                                      { return (bool) pageValue ("window.__keys.includes('F9')"); },
                                      10);
        juce::String seen;
        const auto stayed = pageStayed (seen);
        const auto value = pageValue ("document.getElementById('pwName').value").toString();
        say ("NOTE navigations the history keys asked for: " + juce::String (refusedNavigations() - before));
        check (arrived && stayed && value == "a", "Alt+Left, Alt+Right and Backspace in a text field edit it and take the page nowhere", "field '" + value + "', keys " + juce::JSON::toString (pageValue ("window.__keys"), true) + ", " + seen);
    }

    //==============================================================================
    // No white flash: from the window's first appearance to the page's "ready", pictures of the
    // editor's area as fast as the X server gives them, for the first editor of the process and a
    // second one. A white frame is one that is mostly near-white.
    void playFirstFrames()
    {
        processor.reset (createPluginFilter());
        ScreenGrabber grabber;

        for (int opening = 1; opening <= 2; ++opening)
        {
            const auto start = showEditor();
            const auto area = onMessageThread ([this]
                                               { return editor->getScreenBounds(); });
            int frames = 0;
            double whitest = 0.0;
            juce::Image whitestFrame;
            bool ready = false;

            while (! ready && millisecondsSince (start) < hangGuardMs)
            {
                // ready is read before the picture, so the last picture is one of the page ready
                ready = pageIsReady();
                const auto frame = grabber.grab (area);
                if (! frame.isValid())
                    break;
                ++frames;
                if (const auto share = whiteShare (frame); share >= whitest)
                {
                    whitest = share;
                    whitestFrame = frame;
                }
            }

            const auto name = "first-frames-" + juce::String (opening) + "-whitest.png";
            if (whitestFrame.isValid())
                if (auto out = pictureFolder.getChildFile (name).createOutputStream(); out != nullptr && out->setPosition (0) && out->truncate().wasOk())
                    juce::PNGImageFormat().writeImageToStream (whitestFrame, *out);

            say ("MEASURE editor " + juce::String (opening) + ": " + juce::String (frames) + " pictures in " + juce::String (millisecondsSince (start), 0)
                 + " ms from the window's appearance to \"ready\"; the whitest has " + juce::String (whitest * 100.0, 1) + "% near-white pixels");
            say ("NOTE picture " + pictureFolder.getChildFile (name).getFullPathName());
            check (ready && frames >= 3 && whitest < 0.2, "editor " + juce::String (opening) + " shows no white frame before its page is ready", juce::String (frames) + " pictures, whitest " + juce::String (whitest, 3));

            onMessageThread ([this]
                             { return closeEditor(); });
        }

        checkCloseWhileResizeAnswerWaits();
    }

    // An editor closed right after its web view resized its own window: the framework's answer
    // to the resize is a message of its own, which must find nothing to do once the editor has
    // gone (it once called into the deleted component and crashed the process).
    void checkCloseWhileResizeAnswerWaits()
    {
        if (openEditor() < 0.0)
        {
            check (false, "an editor closed while the answer to its web view's resize waits ends cleanly", "no \"ready\"");
            return;
        }

        const auto handed = onMessageThread ([this]
                                             {
            const auto taken = handEmbedderClientConfigured (*editor);
            closeEditor();
            return taken; });
        // the answer was queued before this, so it has run once this returns
        onMessageThread ([]
                         { return true; });
        check (handed, "an editor closed while the answer to its web view's resize waits ends cleanly", handed ? "" : "the web view's window was not found");
    }

    static double whiteShare (const juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        int white = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = pixels.getPixelColour (x, y); c.getRed() >= 0xf0 && c.getGreen() >= 0xf0 && c.getBlue() >= 0xf0)
                    ++white;
        return (double) white / juce::jmax (1, image.getWidth() * image.getHeight());
    }
};

class WebViewTestApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "tamsel_webview_test"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        installLenientXErrorHandler();
        const auto arguments = juce::StringArray::fromTokens (commandLine, true);
        const auto argumentAfter = [&arguments] (const char* option)
        {
            const auto index = arguments.indexOf (option);
            return index >= 0 ? arguments[index + 1].unquoted() : juce::String();
        };
        const auto pictures = argumentAfter ("--pictures");
        scenario = std::make_unique<Scenario> (argumentAfter ("--print-rect"),
                                               pictures.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (pictures)
                                                                     : juce::File::getCurrentWorkingDirectory(),
                                               arguments.contains ("--presets")        ? "presets"
                                               : arguments.contains ("--page-stays")   ? "page-stays"
                                               : arguments.contains ("--first-frames") ? "first-frames"
                                                                                       : "");
        scenario->startThread();
    }

    void shutdown() override { scenario.reset(); }
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<Scenario> scenario;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new WebViewTestApplication(); }

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
