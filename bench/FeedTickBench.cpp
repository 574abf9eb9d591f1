#include "editor/ParameterBridge.h"
#include "editor/StateFeed.h"
#include "editor/TamselAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <future>
#include <iostream>

#include "common/LenientXErrors.h"

#include <csignal>

// Message-thread time of one editor timer tick while the page is ready: "meters" built and
// emitted, the parameter snapshot taken and compared, and, when it differs, "state" built and
// emitted. The real editor is used; with an X display it is shown in a window and its page is
// loaded and answering, so the emit calls feed a live web view. The benchmarks run on a thread of
// their own and have each tick run on the message thread, which runs its loop in between, a few
// milliseconds apart, as the 33 ms timer spaces them. After the table it prints, per kind of
// tick, the median and 99th percentile of the wall time and of the message thread's CPU time.
//   usage: build/bench/tamsel_feed_bench           (under Xvfb for a live page:
//          scripts/xvfb-group.sh RUN_DIR 120 build/bench/tamsel_feed_bench)

struct TamselAudioProcessorEditorTestAccess
{
    static bool& pageReady (TamselAudioProcessorEditor& e) { return e.pageReady; }
    static std::vector<float>& lastSentValues (TamselAudioProcessorEditor& e) { return e.lastSentValues; }
    static juce::WebBrowserComponent& webView (TamselAudioProcessorEditor& e) { return e.webView; }
};

using Access = TamselAudioProcessorEditorTestAccess;

namespace
{
struct Rig
{
    TamselAudioProcessor processor;
    std::unique_ptr<TamselAudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    bool livePage = false;

    Rig()
    {
        // Music-like meters and scope, so the numbers are written with all their digits.
        juce::Random random (11);
        for (size_t i = 0; i < processor.scopeL.size(); ++i)
        {
            processor.scopeL[i] = random.nextFloat() * 2.0f - 1.0f;
            processor.scopeR[i] = random.nextFloat() * 2.0f - 1.0f;
        }
        processor.scopeWritePos = 517;
        processor.outputPeakL = 0.4321f;
        processor.outputPeakR = 0.3917f;
        processor.gainReductionDb = -2.75f;
        processor.hostTimeSeconds = 83.123456789;
        processor.hostPlaying = true;

        editor.reset (dynamic_cast<TamselAudioProcessorEditor*> (processor.createEditor()));

        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        {
            window = std::make_unique<juce::DocumentWindow> ("Tamsel Delay feed bench", juce::Colours::black, 0);
            window->setContentNonOwned (editor.get(), true);
            window->setVisible (true);
        }
    }

    ~Rig()
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        editor.reset();
    }
};

std::unique_ptr<Rig> rig;

// Runs fn on the message thread and waits for its result.
template <typename Fn>
auto onMessageThread (Fn fn) -> decltype (fn())
{
    auto promise = std::make_shared<std::promise<decltype (fn())>>();
    auto future = promise->get_future();
    juce::MessageManager::callAsync ([promise, fn]() mutable
                                     { promise->set_value (fn()); });
    return future.get();
}

// Waits up to 15 s for the page's own "ready", then marks the page ready either way.
void waitForPage()
{
    for (int waited = 0; waited < 15000; waited += 50)
    {
        if (onMessageThread ([]
                             { return Access::pageReady (*rig->editor); }))
        {
            rig->livePage = true;
            break;
        }
        juce::Thread::sleep (50);
    }

    onMessageThread ([]
                     {
        Access::pageReady (*rig->editor) = true;
        rig->editor->stopTimer(); // only the measured ticks run
        return true; });
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

struct TickTimes
{
    std::vector<double> wallMs, cpuMs;
};

TickTimes quietTicks, stateTicks, emitOnly;

// Runs one measured call on the message thread per iteration, a few milliseconds apart. Records
// wall time (what the message thread is kept from other work) and the thread's own CPU time (the
// same without the time the machine gave to other processes meanwhile).
template <typename Prepare, typename Measured>
void measure (benchmark::State& state, TickTimes& samples, Prepare prepare, Measured measured)
{
    for (auto _ : state)
    {
        const auto [wall, cpu] = onMessageThread ([prepare, measured]
                                                  {
            prepare();
            const auto cpuStart = threadCpuSeconds();
            const auto start = juce::Time::getHighResolutionTicks();
            measured();
            const auto wallSeconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
            return std::pair { wallSeconds, threadCpuSeconds() - cpuStart }; });

        state.SetIterationTime (wall);
        samples.wallMs.push_back (wall * 1000.0);
        samples.cpuMs.push_back (cpu * 1000.0);
        juce::Thread::sleep (4);
    }
}

void tickQuiet (benchmark::State& state)
{
    measure (
        state,
        quietTicks,
        []
        { Access::lastSentValues (*rig->editor) = ParameterBridge::snapshotParameters (rig->processor, rig->processor.hostBpm); },
        []
        { rig->editor->timerCallback(); });
}

void tickWithState (benchmark::State& state)
{
    measure (
        state,
        stateTicks,
        []
        { Access::lastSentValues (*rig->editor).clear(); },
        []
        { rig->editor->timerCallback(); });
}

// The framework's emit call alone, with a "meters" payload built beforehand.
void emitMeters (benchmark::State& state)
{
    const auto& p = rig->processor;
    const auto meters = StateFeed::makeMetersPayload (StateFeed::readMeterValues (p), p.scopeL, p.scopeR, p.scopeWritePos);
    measure (
        state,
        emitOnly,
        [] {},
        [meters]
        { Access::webView (*rig->editor).emitEventIfBrowserIsVisible ("meters", meters); });
}

void buildMeters (benchmark::State& state)
{
    const auto& p = rig->processor;
    for (auto _ : state)
        benchmark::DoNotOptimize (StateFeed::makeMetersPayload (StateFeed::readMeterValues (p), p.scopeL, p.scopeR, p.scopeWritePos));
}

void buildState (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (StateFeed::makeStatePayload (StateFeed::readStateValues (rig->processor)));
}

void takeSnapshot (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (ParameterBridge::snapshotParameters (rig->processor, rig->processor.hostBpm));
}

// The framework writes the payload as JSON text inside the emit call.
void writeMetersJson (benchmark::State& state)
{
    const auto& p = rig->processor;
    const auto meters = StateFeed::makeMetersPayload (StateFeed::readMeterValues (p), p.scopeL, p.scopeR, p.scopeWritePos);
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::JSON::toString (meters, true));
}

BENCHMARK (tickQuiet)->Name ("tick/meters+snapshot")->UseManualTime()->Iterations (400)->Unit (benchmark::kMicrosecond);
BENCHMARK (tickWithState)->Name ("tick/meters+snapshot+state")->UseManualTime()->Iterations (400)->Unit (benchmark::kMicrosecond);
BENCHMARK (emitMeters)->Name ("part/emit meters (framework)")->UseManualTime()->Iterations (400)->Unit (benchmark::kMicrosecond);
BENCHMARK (buildMeters)->Name ("part/build meters")->Unit (benchmark::kMicrosecond);
BENCHMARK (writeMetersJson)->Name ("part/meters as JSON text")->Unit (benchmark::kMicrosecond);
BENCHMARK (buildState)->Name ("part/build state")->Unit (benchmark::kMicrosecond);
BENCHMARK (takeSnapshot)->Name ("part/snapshot")->Unit (benchmark::kMicrosecond);

juce::String summary (std::vector<double> samples)
{
    if (samples.empty())
        return "no samples";
    std::sort (samples.begin(), samples.end());
    return "median " + juce::String (samples[samples.size() / 2], 3) + " ms, 99th percentile "
           + juce::String (samples[samples.size() * 99 / 100], 3) + " ms";
}

void report (const char* what, const TickTimes& times)
{
    std::cout << "MEASURE " << what << ": wall " << summary (times.wallMs) << "; thread CPU " << summary (times.cpuMs)
              << " (goal < 0.2 ms)" << std::endl;
}

} // namespace

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

int main (int argc, char** argv)
{
    // The web view runs in a helper process started from this very program, as in the standalone
    // application: the framework does so for programs that declare an application.
    if (argc >= 2 && juce::String (argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain (argc, argv);
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    { return nullptr; };

    benchmark::Initialize (&argc, argv);
    std::signal (SIGPIPE, SIG_IGN);

    juce::ScopedJuceInitialiser_GUI framework;
    installLenientXErrorHandler();
    rig = std::make_unique<Rig>();

    std::thread runner ([]
                        {
        waitForPage();
        benchmark::RunSpecifiedBenchmarks();

        std::cout << (rig->livePage ? "NOTE the page was loaded and ready: events went to a live web view"
                                    : "NOTE no display or no page: events went to a web view without a page")
                  << std::endl;
        report ("one timer tick, meters + snapshot", quietTicks);
        report ("one timer tick, meters + snapshot + state", stateTicks);
        report ("of which the framework's emit of meters", emitOnly);
        juce::MessageManager::getInstance()->stopDispatchLoop(); });

    juce::MessageManager::getInstance()->runDispatchLoop();
    runner.join();
    rig.reset();
    benchmark::Shutdown();
    return 0;
}
