#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The user's presets as files: one "<name>.tamsel" per preset, holding the page's preset object
// as JSON, in "Tamsel Delay/Presets" under the documents folder. Every function takes the folder
// it works in, so the tests can point them at a folder of their own; the editor passes
// getPresetsFolder(). Nothing here reports a failure: a file that cannot be read or parsed is
// left out, a write that fails goes unnoticed.

// The presets folder, created (with its parent) when missing. On Linux the documents folder is
// XDG_DOCUMENTS_DIR from ~/.config/user-dirs.dirs, else ~/Documents.
juce::File getPresetsFolder();

// The preset name that a "presetSave" or "presetDelete" payload asks for: "name" as text, less
// the characters that file names may not hold, trimmed. Empty means refused.
juce::String cleanPresetName (const juce::var& payload);

// The file "<name>.tamsel" directly inside folder, whatever the name holds.
juce::File presetFile (const juce::File& folder, const juce::String& name);

// A preset as its file holds it: multi-line JSON with CRLF line ends and no final line end.
juce::String presetFileText (const juce::var& preset);

void writePresetFile (const juce::File& target, const juce::var& preset);

// The JSON object or array that file holds, or void when it holds none (unreadable, not a regular
// file, too large, nested too deeply, not JSON, or JSON of another kind).
juce::var readPresetFile (const juce::File& file);

// {"name": name, "data": data}, in that order, as "presetList" items and "presetLoaded" carry them.
juce::var presetItem (const juce::String& name, const juce::var& data);

// The "presetList" payload: {"items": [...]}, one item per ".tamsel" file of the folder that holds
// a preset, in the order of the directory search.
juce::var buildPresetList (const juce::File& folder);

// Writes the preset of a "presetSave" payload; false when the name or the data is refused, and
// then nothing is written.
bool savePresetFile (const juce::File& folder, const juce::var& payload);

// Moves the file of a "presetDelete" payload's preset into the trash: the file of exactly that
// name, or, when there is none, of that name less the white space around it; never the file of
// another name. True when a file went to the trash; false when nothing was touched.
bool deletePresetFile (const juce::File& folder, const juce::var& payload);

// Imports the file that the user chose: its preset (the "data" member of a wrapper object, or the
// whole content) is written into the folder under the chosen file's name, unless the chosen file
// is that very file. Returns the "presetLoaded" payload, or void when the file holds no preset;
// then nothing is written.
juce::var importPresetFrom (const juce::File& chosen, const juce::File& folder);

// The framework's move to the trash. On Linux the framework needs the trash folder to exist and
// fails otherwise, so it is created first when there is none, as desktop trash implementations do.
// A file that does not exist counts as moved.
bool moveFileToTrash (const juce::File& file);

// The file-open dialog of an import: "Load a Tamsel preset", starting in the presets folder,
// showing ".tamsel" and ".json" files.
std::unique_ptr<juce::FileChooser> makePresetChooser (const juce::File& folder);
