#include "editor/PresetFiles.h"
#include "common/Product.h"
#include "common/TextFiles.h"

#include <filesystem>
#include <optional>

namespace
{
const juce::String presetExtension { ".tamsel" };

// A preset of the page is a few hundred bytes. Anything far larger is no preset, and reading it
// whole (every list reads every file) could stall the window or exhaust memory.
constexpr juce::int64 maxPresetFileBytes = 1024 * 1024;

// The framework's JSON reader and writer recurse once per level of nesting; a file of a few
// thousand brackets would overflow the stack. A preset is flat, an import wrapper one level more.
constexpr int maxNesting = 256;

bool nestsDeeperThan (const juce::String& text, int limit)
{
    int depth = 0;
    bool inString = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (inString)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;
                ++p;
            }
            else if (c == '"')
            {
                inString = false;
            }
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return true;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return false;
}

juce::String loadPresetText (const juce::File& file)
{
    return loadTextFile (file, maxPresetFileBytes);
}

// The framework's wildcard ignores letter case. Where the file system does not, "X.TAMSEL" is
// another file than the "X.tamsel" that saving, deleting and importing the preset "X" work on,
// so listing it would show a preset that cannot be deleted.
bool isPresetFileName (const juce::File& file)
{
    const auto extension = file.getFileExtension();
    return juce::File::areFileNamesCaseSensitive() ? extension == presetExtension : extension.equalsIgnoreCase (presetExtension);
}

// A name that converts to no sensible text (an object or an array would give a placeholder with
// a memory address in it) names nothing.
juce::String nameText (const juce::var& name)
{
    return name.isObject() || name.isArray() || name.isMethod() || name.isBinaryData() ? juce::String() : name.toString();
}

// The file of a name to delete, or nothing when the name is empty or could lead out of the folder.
// A separator of any platform and a drive's ":" are refused outright, whatever this platform
// makes of them (Windows reads "/" as its own separator), and so is any name whose file the
// framework places anywhere but directly inside the folder.
std::optional<juce::File> presetFileInside (const juce::File& folder, const juce::String& name)
{
    if (name.isEmpty() || name.containsAnyOf ("/\\:"))
        return std::nullopt;

    const auto file = presetFile (folder, name);

    if (file.getParentDirectory() != folder)
        return std::nullopt;

    return file;
}
} // namespace

juce::File getPresetsFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                            .getChildFile (productName)
                            .getChildFile ("Presets");
    folder.createDirectory();
    return folder;
}

juce::String cleanPresetName (const juce::var& payload)
{
    return juce::File::createLegalFileName (nameText (payload["name"])).trim();
}

juce::File presetFile (const juce::File& folder, const juce::String& name)
{
    // Not getChildFile: it reads a name that starts with "~" as a path in a home folder, and one
    // that starts with ".." as a step upwards.
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name + presetExtension);
}

juce::String presetFileText (const juce::var& preset)
{
    return juce::JSON::toString (preset, juce::JSON::FormatOptions {});
}

void writePresetFile (const juce::File& target, const juce::var& preset)
{
    target.replaceWithText (presetFileText (preset), false, false, "\r\n");
}

juce::var readPresetFile (const juce::File& file)
{
    const auto text = loadPresetText (file);

    if (nestsDeeperThan (text, maxNesting))
        return {};

    const auto value = juce::JSON::parse (text);
    return value.isObject() ? value : juce::var();
}

juce::var presetItem (const juce::String& name, const juce::var& data)
{
    auto* item = new juce::DynamicObject();
    item->setProperty ("name", name);
    item->setProperty ("data", data);
    return juce::var (item);
}

juce::var buildPresetList (const juce::File& folder)
{
    juce::Array<juce::var> items;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + presetExtension))
        if (isPresetFileName (file))
            if (const auto data = readPresetFile (file); data.isObject())
                items.add (presetItem (file.getFileNameWithoutExtension(), data));

    auto* list = new juce::DynamicObject();
    list->setProperty ("items", items);
    return juce::var (list);
}

bool savePresetFile (const juce::File& folder, const juce::var& payload)
{
    const auto name = cleanPresetName (payload);
    const auto data = payload["data"];

    if (name.isEmpty() || ! data.isObject())
        return false;

    writePresetFile (presetFile (folder, name), data);
    return true;
}

bool deletePresetFile (const juce::File& folder, const juce::var& payload)
{
    // The list names each preset by its file name as it is, so the file of exactly the listed
    // name is the one meant, even where the cleaning of a save would change that name (a preset
    // imported from "Dub #2.json" is listed as "Dub #2"). When that file exists, it is the only
    // candidate: a name that may not be deleted leaves it, and never reaches another file.
    const auto listedName = nameText (payload["name"]);

    if (presetFile (folder, listedName).existsAsFile())
    {
        const auto file = presetFileInside (folder, listedName);
        return file.has_value() && moveFileToTrash (*file);
    }

    // No file of that name: only white space around it is dropped, as saving drops it. The
    // other characters that saving removes are not, since "x:y" less its colon is "xy", which
    // is another preset.
    const auto trimmedName = listedName.trim();

    if (trimmedName == listedName)
        return false;

    if (const auto file = presetFileInside (folder, trimmedName); file.has_value() && file->existsAsFile())
        return moveFileToTrash (*file);

    return false;
}

juce::var importPresetFrom (const juce::File& chosen, const juce::File& folder)
{
    if (! chosen.existsAsFile())
        return {};

    auto value = readPresetFile (chosen);

    // Taken as a copy before the wrapper goes: the member lives inside it.
    if (auto* wrapper = value.getDynamicObject(); wrapper != nullptr && wrapper->hasProperty ("data"))
        value = juce::var (wrapper->getProperty ("data"));

    if (! value.isObject())
        return {};

    const auto name = chosen.getFileNameWithoutExtension();

    // A ".tamsel" file picked straight out of the presets folder is already in place. The
    // framework compares the two paths as texts, in the file system's own letter-case rule.
    if (const auto target = presetFile (folder, name); chosen != target)
        writePresetFile (target, value);

    return presetItem (name, value);
}

bool moveFileToTrash (const juce::File& file)
{
#if JUCE_LINUX || JUCE_BSD
    if (! file.exists())
        return true;

    juce::File trash ("~/.Trash");

    if (! trash.isDirectory())
    {
        trash = juce::File ("~/.local/share/Trash/files");
        trash.createDirectory();
        trash.getSiblingFile ("info").createDirectory();
    }

    // The framework names the file in the trash as a child path, which reads a leading "~" as
    // a home folder: such a file would land in the working folder instead. It is moved here
    // the same way, under the same name or the first free "name(N)".
    if (file.getFileName().startsWithChar ('~'))
    {
        const auto inTrash = [&trash, &file] (const juce::String& suffix)
        { return juce::File (trash.getFullPathName() + juce::File::getSeparatorString() + file.getFileNameWithoutExtension() + suffix + file.getFileExtension()); };

        auto target = inTrash ({});
        for (int number = 2; target.exists(); ++number)
            target = inTrash ("(" + juce::String (number) + ")");

        return file.moveFileTo (target);
    }
#endif

    return file.moveToTrash();
}

std::unique_ptr<juce::FileChooser> makePresetChooser (const juce::File& folder)
{
    return std::make_unique<juce::FileChooser> ("Load a Tamsel preset", folder, "*.tamsel;*.json", true, false, nullptr);
}
