// Opens the editor of the built VST3 bundle in a window, the way a DAW does, so that the
// plug-in's own web view (started from inside the module, unlike the standalone application's)
// can be watched from outside. Opens it twice in a row for one instance, keeping each open until
// a stop file appears or the time runs out, then closes it and unloads the module.
//
//   tamsel_plugin_editor_host STOP_FILE [MAX_SECONDS]
//
// Prints the editor's size and screen bounds for each opening ("EDITOR at X Y W H") and "closed
// cleanly" at the end; exit code 0 when the module loaded and both editors opened at the
// expected size. Like a host recording automation it listens to the plug-in's parameters and
// prints what it hears: "PARAM begin Feedback", "PARAM value Feedback 0.42", "PARAM end Feedback".
// While an editor is open it runs the lines of a command file STOP_FILE.cmd when one appears,
// then deletes it and prints "COMMAND done <line>":
//   set VALUE NAME    sets the parameter's normalised value as host automation does
//   print NAME        prints "PARAM now NAME VALUE"
//   play on|off       starts or stops feeding the plug-in a plucked note once a second, in real
//                     time on a thread of its own, as a playing host does (its meters then move)
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <iostream>

#include "common/LenientXErrors.h"
#include "common/ParameterEvents.h"

namespace
{
void say (const juce::String& line)
{
    std::cout << line << std::endl;
}

// What a host recording automation hears from the plug-in's parameters, by name.
void printParameterEvent (const juce::String& event, juce::AudioProcessorParameter& parameter, float value)
{
    say ("PARAM " + (event == "set" ? "value" : event) + " " + parameter.getName (100)
         + (event == "set" ? " " + juce::String (value, 9) : juce::String()));
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

// Plays a decaying 220 Hz pluck once a second through the plug-in, block by block at the pace of
// real time.
class Player final : private juce::Thread
{
public:
    explicit Player (juce::AudioProcessor& processorToPlay)
        : Thread ("player")
        , processor (processorToPlay)
    {
        processor.prepareToPlay (sampleRate, blockSize);
        startThread();
    }

    ~Player() override
    {
        stopThread (2000);
        processor.releaseResources();
    }

private:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    void run() override
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        juce::int64 position = 0;
        auto due = juce::Time::getMillisecondCounterHiRes();

        while (! threadShouldExit())
        {
            buffer.clear();
            for (int i = 0; i < blockSize; ++i, ++position)
            {
                const auto t = (double) (position % (juce::int64) sampleRate) / sampleRate;
                const auto sample = (float) (0.5 * std::exp (-6.0 * t) * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, i, sample);
            }
            processor.processBlock (buffer, midi);

            due += blockSize * 1000.0 / sampleRate;
            wait (juce::jmax (0, (int) (due - juce::Time::getMillisecondCounterHiRes())));
        }
    }

    juce::AudioProcessor& processor;
};

void runCommands (juce::AudioProcessor& processor, const juce::File& commandFile, std::unique_ptr<Player>& player)
{
    if (! commandFile.existsAsFile())
        return;

    juce::StringArray lines;
    commandFile.readLines (lines);
    commandFile.deleteFile();

    for (const auto& line : lines)
    {
        const auto words = juce::StringArray::fromTokens (line, false);
        if (words[0] == "set")
        {
            if (auto* parameter = parameterNamed (processor, line.fromFirstOccurrenceOf (words[1], false, false).trim()))
                parameter->setValueNotifyingHost (words[1].getFloatValue());
        }
        else if (words[0] == "print")
        {
            const auto name = line.fromFirstOccurrenceOf ("print", false, false).trim();
            if (auto* parameter = parameterNamed (processor, name))
                say ("PARAM now " + name + " " + juce::String (parameter->getValue(), 9));
        }
        else if (words[0] == "play")
        {
            player.reset();
            if (words[1] == "on")
                player = std::make_unique<Player> (processor);
        }

        if (line.isNotEmpty())
            say ("COMMAND done " + line);
    }
}

// Opens the plug-in's editor twice, one after the other, each until the stop file appears or the
// time runs out, then unloads the plug-in and ends the message loop. Everything runs from that
// loop, which sleeps until something is due, as a host's does: a loop that polled for messages
// would wake the process a thousand times a second, and what that costs would be counted as the
// editor's.
class EditorSessions final : private juce::Timer
{
public:
    EditorSessions (std::unique_ptr<juce::AudioPluginInstance> pluginToShow, const juce::File& stop, int seconds)
        : plugin (std::move (pluginToShow))
        , parameterLog (std::make_unique<ParameterEvents> (*plugin, printParameterEvent))
        , stopFile (stop)
        , commandFile (stop.withFileExtension (stop.getFileExtension() + ".cmd"))
        , maxSeconds (seconds)
    {
        open();
    }

    // Whether each editor opened at the expected size; read once the message loop has ended.
    bool allOpenedAtTheExpectedSize() const { return ok; }

private:
    void open()
    {
        ++opening;
        editor.reset (plugin->createEditorIfNeeded());
        if (editor == nullptr)
        {
            ok = false;
            next();
            return;
        }

        std::cout << "editor " << opening << " opened at " << editor->getWidth() << " x " << editor->getHeight() << std::endl;
        ok = ok && editor->getWidth() == 728 && editor->getHeight() == 787;

        window = std::make_unique<juce::DocumentWindow> ("Tamsel Delay plug-in editor", juce::Colours::black, 0);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (20, 20);
        window->setVisible (true);
        juce::Timer::callAfterDelay (100, [this]
                                     {
            const auto bounds = editor->getScreenBounds();
            say ("EDITOR at " + juce::String (bounds.getX()) + " " + juce::String (bounds.getY()) + " "
                 + juce::String (bounds.getWidth()) + " " + juce::String (bounds.getHeight()));
            end = juce::Time::getMillisecondCounter() + (juce::uint32) maxSeconds * 1000;
            startTimer (20); });
    }

    void timerCallback() override
    {
        if (! stopFile.existsAsFile() && juce::Time::getMillisecondCounter() < end)
        {
            runCommands (*plugin, commandFile, player);
            return;
        }

        stopTimer();
        stopFile.deleteFile();
        player.reset();
        window->clearContentComponent();
        editor.reset();
        juce::Timer::callAfterDelay (200, [this]
                                     {
            window.reset();
            next(); });
    }

    void next()
    {
        if (opening < 2)
        {
            open();
            return;
        }

        parameterLog.reset();
        plugin.reset();
        juce::Timer::callAfterDelay (200, []
                                     { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<ParameterEvents> parameterLog;
    const juce::File stopFile, commandFile;
    const int maxSeconds;
    int opening = 0;
    bool ok = true;
    juce::uint32 end = 0;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<Player> player;
};
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cout << "usage: tamsel_plugin_editor_host STOP_FILE [MAX_SECONDS]" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    installLenientXErrorHandler();

    const juce::File stopFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto maxSeconds = argc > 2 ? juce::jmax (1, juce::String (argv[2]).getIntValue()) : 30;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, TAMSEL_VST3_PATH);
    if (types.isEmpty())
    {
        std::cout << "no plug-in in " << TAMSEL_VST3_PATH << std::endl;
        return 1;
    }

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    if (plugin == nullptr)
    {
        std::cout << "the plug-in did not load: " << error << std::endl;
        return 1;
    }

    EditorSessions sessions (std::move (plugin), stopFile, maxSeconds);
    juce::MessageManager::getInstance()->runDispatchLoop();
    const auto ok = sessions.allOpenedAtTheExpectedSize();
    std::cout << "closed cleanly" << std::endl;
    return ok ? 0 : 1;
}
