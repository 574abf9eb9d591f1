// Opens the editor of the built VST3 bundle in a window, the way a DAW does, so that the
// plug-in's own web view (started from inside the module, unlike the standalone application's)
// can be watched from outside. Opens it twice in a row for one instance, keeping each open until
// a stop file appears or the time runs out, then closes it and unloads the module.
//
//   tamsel_plugin_editor_host STOP_FILE [MAX_SECONDS]
//
// Prints the editor's size for each opening and "closed cleanly" at the end; exit code 0 when
// the module loaded and both editors opened at the expected size.
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

#if JUCE_LINUX || JUCE_BSD
    #include <X11/Xlib.h>
    #include <dlfcn.h>
#endif

namespace
{
// The framework installs its forgiving X error handler only in its own applications; without a
// window manager some atoms are missing and the default handler would end the host.
void installLenientXErrorHandler()
{
#if JUCE_LINUX || JUCE_BSD
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<XErrorHandler (*) (XErrorHandler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (Display*, XErrorEvent*) -> int
                        { return 0; });
#endif
}

bool showEditorUntil (juce::AudioPluginInstance& plugin, const juce::File& stopFile, int maxSeconds, int opening)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return false;

    std::cout << "editor " << opening << " opened at " << editor->getWidth() << " x " << editor->getHeight() << std::endl;
    const auto expectedSize = editor->getWidth() == 728 && editor->getHeight() == 787;

    juce::DocumentWindow window ("Tamsel Delay plug-in editor", juce::Colours::black, 0);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (20, 20);
    window.setVisible (true);

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxSeconds * 1000;
    while (! stopFile.existsAsFile() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    stopFile.deleteFile();

    window.clearContentComponent();
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    return expectedSize;
}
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

    auto ok = true;
    for (int opening = 1; opening <= 2; ++opening)
        ok = showEditorUntil (*plugin, stopFile, maxSeconds, opening) && ok;

    plugin.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    std::cout << "closed cleanly" << std::endl;
    return ok ? 0 : 1;
}
