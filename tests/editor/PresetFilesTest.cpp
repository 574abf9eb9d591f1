/*
 * Tests the preset-file functions against a temporary folder from the PresetFolder fixture, whose
 * home folder is redirected. The tests cover where the presets folder lies, the exact bytes a
 * saved preset gets, how a save cleans the name or refuses the payload, how a delete moves a file
 * into the trash, which files a listing returns, and how importing a chosen file becomes a preset.
 * Saves are read back through buildPresetList, readPresetFile or the raw file text, so each test
 * checks the writer and the reader together. The local helpers parse JSON and pull names and data
 * out of a "presetList" payload, whose items each carry a "name" and a "data" member.
 */
#include "PresetFilesFixture.h"
#include "common/HangGuard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::var parse (const juce::String& json)
{
    // Text that does not parse gives a void var here instead of failing the test, so refused
    // payloads can be built from broken JSON too.
    return juce::JSON::fromString (json);
}

juce::String oneLine (const juce::var& value)
{
    // Comparing two values through their one-line JSON text checks content, key order and nesting
    // at once. It also puts the whole value into the failure message.
    return juce::JSON::toString (value, true);
}

// A "presetSave" payload has the shape of a list item.
juce::var payload (const juce::String& name, const juce::var& data)
{
    return presetItem (name, data);
}

// The names of a "presetList" payload's items, in list order.
juce::StringArray listedNames (const juce::var& list)
{
    juce::StringArray names;
    // A list whose "items" is missing or not an array yields no names.
    if (const auto* items = list["items"].getArray())
        for (const auto& item : *items)
            names.add (item["name"].toString());
    return names;
}

juce::var listedData (const juce::var& list, const juce::String& name)
{
    // Returns the data of the first item whose name matches exactly, case included. When no item
    // has that name it returns a void var, which oneLine prints as "null".
    if (const auto* items = list["items"].getArray())
        for (const auto& item : *items)
            if (item["name"].toString() == name)
                return item["data"];
    return {};
}
} // namespace

// The expected path is built under the redirected home's Documents folder, and asking for the
// folder must also create it.
TEST_F (PresetFolder, LiesInTheDocumentsFolderOfTheRedirectedHome)
{
    EXPECT_EQ (getPresetsFolder().getFullPathName(), home.getFullPathName() + "/Documents/Tamsel Delay/Presets");
    EXPECT_TRUE (getPresetsFolder().isDirectory());

    // Linux desktops may name another documents folder in ~/.config/user-dirs.dirs.
    home.getChildFile ("Papers").createDirectory();
    home.getChildFile (".config").createDirectory();
    // The XDG line names "$HOME/Papers". The expected path shows that $HOME resolves to the
    // redirected home, and that the Papers folder is honoured as soon as the file exists.
    home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    EXPECT_EQ (getPresetsFolder().getFullPathName(), home.getFullPathName() + "/Papers/Tamsel Delay/Presets");
    EXPECT_TRUE (getPresetsFolder().isDirectory());
}

TEST_F (PresetFolder, WritesTheFileByteForByte)
{
    // The input mixes every JSON value kind, escapes, non-ASCII text and numbers that need
    // exponent form, so one file checks the whole writer.
    const auto preset = parse (R"({"fb": 0.13, "time": 347.8123, "mode": "pp", "sat": true, "div": null, "n": 5,)"
                               R"( "satType": "t\u00fcbe \"q\" \\ \t", "big": 1e21, "tiny": 0.000001, "neg": -2.5})");
    ASSERT_TRUE (savePresetFile (folder, payload ("Small", preset)));

    // The file is read as raw bytes so that line ends and encoding are compared without any text
    // conversion.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (folder.getChildFile ("Small.tamsel").loadFileAsData (bytes));
    // Expected writer rules: CRLF line ends, a two-space indent, keys in parsed order and no line
    // end after the closing brace. Doubles are printed to 18 significant digits (347.8123 becomes
    // 347.812299999999993), 1e21 and 0.000001 take exponent form with a ".0" mantissa, and
    // non-ASCII text stays as raw UTF-8 while quote, backslash and tab are escaped.
    const std::string expected = "{\r\n"
                                 "  \"fb\": 0.13,\r\n"
                                 "  \"time\": 347.812299999999993,\r\n"
                                 "  \"mode\": \"pp\",\r\n"
                                 "  \"sat\": true,\r\n"
                                 "  \"div\": null,\r\n"
                                 "  \"n\": 5,\r\n"
                                 "  \"satType\": \"t\xc3\xbc"
                                 "be \\\"q\\\" \\\\ \\t\",\r\n"
                                 "  \"big\": 1.0e21,\r\n"
                                 "  \"tiny\": 1.0e-6,\r\n"
                                 "  \"neg\": -2.5\r\n"
                                 "}";
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()), expected);
}

TEST_F (PresetFolder, NestedObjectsAndArraysIndentByTwoMoreSpaces)
{
    // Each nesting level adds two spaces. An empty array stays on one line as [], while an empty
    // object opens and closes on separate lines at its own indent.
    ASSERT_TRUE (savePresetFile (folder, payload ("Nested", parse (R"({"a": [1, {"b": [], "c": {}}], "d": {"e": 2}})"))));
    // A top-level array is accepted as data and laid out the same way as an object.
    ASSERT_TRUE (savePresetFile (folder, payload ("Array", parse (R"([0.5, "x"])"))));

    EXPECT_EQ (folder.getChildFile ("Nested.tamsel").loadFileAsString(),
               "{\r\n"
               "  \"a\": [\r\n"
               "    1,\r\n"
               "    {\r\n"
               "      \"b\": [],\r\n"
               "      \"c\": {\r\n"
               "      }\r\n"
               "    }\r\n"
               "  ],\r\n"
               "  \"d\": {\r\n"
               "    \"e\": 2\r\n"
               "  }\r\n"
               "}");
    EXPECT_EQ (folder.getChildFile ("Array.tamsel").loadFileAsString(), "[\r\n  0.5,\r\n  \"x\"\r\n]");
}

TEST_F (PresetFolder, SavingCleansTheNameAndRefusesWhatIsNoPreset)
{
    // 200 characters, of which the expected file name keeps the first 128 before ".tamsel".
    const auto longName = juce::String::repeatedString ("x", 200);

    const struct
    {
        juce::String payload;
        juce::String file; // the one file written into the folder, or nothing
    } cases[] = {
        { R"({"name": "  Dub Room \t", "data": {"fb": 0.5}})", "Dub Room.tamsel" },
        { R"({"name": "a/b:c#d@e,f;g<h>i*j^k|l?m\\n\"o", "data": {"fb": 0.5}})", "abcdefghijklmno.tamsel" },
        { R"({"name": "Version 1.2", "data": {"fb": 0.5}})", "Version 1.2.tamsel" },
        { R"({"name": "Fünf €", "data": {"fb": 0.5}})", "Fünf €.tamsel" },
        { R"({"name": 42, "data": {"fb": 0.5}})", "42.tamsel" },
        { R"({"name": "list", "data": [1, 2]})", "list.tamsel" },
        { R"({"name": "empty", "data": {}})", "empty.tamsel" },
        // names that would reach outside the folder through the framework's path rules
        { R"({"name": "~", "data": {"fb": 0.5}})", "~.tamsel" },
        { R"({"name": "~root", "data": {"fb": 0.5}})", "~root.tamsel" },
        { R"({"name": "..", "data": {"fb": 0.5}})", "...tamsel" },
        { R"({"name": "../../x", "data": {"fb": 0.5}})", "....x.tamsel" },
        { "{\"name\": \"" + longName + "\", \"data\": {}}", longName.substring (0, 128) + ".tamsel" },
        // refused: nothing written
        { R"({"name": " #:/ \\ ", "data": {"fb": 0.5}})", {} },
        { R"({"name": "", "data": {"fb": 0.5}})", {} },
        { R"({"data": {"fb": 0.5}})", {} },
        { R"({"name": null, "data": {"fb": 0.5}})", {} },
        { R"({"name": {"a": 1}, "data": {"fb": 0.5}})", {} },
        { R"({"name": ["a"], "data": {"fb": 0.5}})", {} },
        { R"({"name": "x", "data": 5})", {} },
        { R"({"name": "x", "data": "text"})", {} },
        { R"({"name": "x", "data": null})", {} },
        { R"({"name": "x", "data": true})", {} },
        { R"({"name": "x"})", {} },
        { R"({"Name": "x", "Data": {"fb": 0.5}})", {} },
        { R"(["x", {"fb": 0.5}])", {} },
        { R"("x")", {} },
    };

    for (const auto& c : cases)
    {
        // Recreating the folder each time means the file count below reflects this case alone.
        folder.deleteRecursively();
        folder.createDirectory();

        const auto saved = savePresetFile (folder, parse (c.payload));
        // The search is recursive, so a file that landed in a subfolder would also be counted and
        // fail the count of one.
        const auto files = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*");

        EXPECT_EQ (saved, c.file.isNotEmpty()) << c.payload;
        EXPECT_EQ (files.size(), c.file.isEmpty() ? 0 : 1) << c.payload;
        // The guard avoids indexing an empty array after the count expectation has already failed.
        if (c.file.isNotEmpty() && ! files.isEmpty())
        {
            EXPECT_EQ (files[0].getParentDirectory(), folder) << c.payload;
            EXPECT_EQ (files[0].getFileName(), c.file) << c.payload;
            // readPresetFile must return exactly the "data" member that was sent, not the whole
            // payload.
            EXPECT_EQ (oneLine (readPresetFile (files[0])), oneLine (parse (c.payload)["data"])) << c.payload;
            // dropLastCharacters (7) strips ".tamsel", so "...tamsel" must list as "..", the name
            // as written on disk.
            EXPECT_EQ (listedNames (buildPresetList (folder)), juce::StringArray (c.file.dropLastCharacters (7))) << c.payload;
        }
    }

    // These are the files the "~" and "../../x" names would create if they were taken as paths,
    // reaching home and the Documents folder. Neither may exist.
    EXPECT_FALSE (home.getChildFile (".tamsel").exists());
    EXPECT_FALSE (home.getChildFile ("Documents/x.tamsel").exists());
}

TEST_F (PresetFolder, SavingUnderAnExistingNameReplacesIt)
{
    ASSERT_TRUE (savePresetFile (folder, payload ("Same", parse (R"({"fb": 0.2, "old": true})"))));
    // " Same " trims to the existing name. The second save replaces the data wholesale, so the
    // "old" key must be gone.
    ASSERT_TRUE (savePresetFile (folder, payload (" Same ", parse (R"({"fb": 0.9})"))));

    const auto list = buildPresetList (folder);
    EXPECT_EQ (listedNames (list), juce::StringArray ("Same"));
    EXPECT_EQ (oneLine (listedData (list, "Same")), oneLine (parse (R"({"fb": 0.9})")));
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1); // no temporary file left
}

// A delete takes the name as listed, trims outer whitespace (" Gone\n" finds "Gone") and returns
// true only when a file went to the trash. A name with path or drive characters never reaches a
// file, inside the folder or out.
TEST_F (PresetFolder, DeletingMovesTheFileIntoTheTrash)
{
    const auto trash = home.getChildFile (".local/share/Trash/files");
    ASSERT_FALSE (trash.exists()); // a fresh account has no trash yet

    // "a:b" and "x\\y" are plain names here but a drive or a path on Windows: they are never
    // deleted by name, on any platform. "ab", "xy" and "Dub 2" are what saving would make of
    // "a:b", "x\\y" and "Dub #2": other presets, which a delete of those names never reaches.
    for (const auto* name : { "Keep", "Gone", "Dub #2", "Dub 2", "~t", "a:b", "ab", "x\\y", "xy" })
        writePresetFile (presetFile (folder, name), parse (R"({"fb": 0.5})"));
    // a file just outside the folder that a name must never reach
    home.getChildFile ("Documents/Tamsel Delay/Outside.tamsel").replaceWithText ("{}");

    const struct
    {
        const char* payload;
        const char* trashed; // the file that lands in the trash, or nothing
    } cases[] = {
        { R"({"name": " Gone\n"})", "Gone.tamsel" },
        { R"({"name": "Gone"})", nullptr },           // no such file any more
        { R"({"name": "Dub #2"})", "Dub #2.tamsel" }, // as listed, though the cleaning would change it
        { R"({"name": "Dub #2"})", nullptr },         // gone, and "Dub 2" is another preset
        { R"({"name": "~t"})", "~t.tamsel" },
        { R"({"name": "../Outside"})", nullptr },
        { R"({"name": "..\\Outside"})", nullptr },
        { R"({"name": "a:b"})", nullptr },
        { R"({"name": "x\\y"})", nullptr },
        { R"({"name": " a:b "})", nullptr },
        { R"({"name": "  "})", nullptr },
        { R"({})", nullptr },
        { R"({"name": {"x": 1}})", nullptr },
    };

    for (const auto& c : cases)
    {
        // Counting the trash before each call shows whether this call, and only this one, moved a
        // file.
        const auto before = trash.getNumberOfChildFiles (juce::File::findFiles);
        EXPECT_EQ (deletePresetFile (folder, parse (c.payload)), c.trashed != nullptr) << c.payload;

        if (c.trashed != nullptr)
        {
            const auto inTrash = juce::File (trash.getFullPathName() + "/" + c.trashed);
            EXPECT_TRUE (inTrash.existsAsFile()) << c.payload;
            // The moved file must keep its saved text unchanged.
            EXPECT_EQ (inTrash.loadFileAsString(), presetFileText (parse (R"({"fb": 0.5})"))) << c.payload;
            // The trashed file must also be gone from the presets folder, so the move did not
            // leave a copy behind.
            EXPECT_FALSE (juce::File (folder.getFullPathName() + "/" + c.trashed).exists()) << c.payload;
            EXPECT_EQ (trash.getNumberOfChildFiles (juce::File::findFiles), before + 1) << c.payload;
        }
        else
        {
            EXPECT_EQ (trash.getNumberOfChildFiles (juce::File::findFiles), before) << c.payload;
        }
    }

    auto left = listedNames (buildPresetList (folder));
    // A case-sensitive sort puts capitals first. "a:b" and "x\\y" surviving shows that the refused
    // names deleted nothing.
    left.sort (false);
    EXPECT_EQ (left, juce::StringArray ("Dub 2", "Keep", "a:b", "ab", "x\\y", "xy"));
    EXPECT_TRUE (home.getChildFile ("Documents/Tamsel Delay/Outside.tamsel").existsAsFile());

    // The same name deleted again lands beside the first copy instead of over it.
    writePresetFile (presetFile (folder, "Gone"), parse (R"({"second": 1})"));
    EXPECT_TRUE (deletePresetFile (folder, parse (R"({"name": "Gone"})")));
    // The wildcard also counts the second copy under whatever changed name it got, so 2 means
    // neither copy overwrote the other.
    EXPECT_EQ (trash.getNumberOfChildFiles (juce::File::findFiles, "Gone*.tamsel"), 2);
}

// The listing must take only the folder's own files that end in ".tamsel" and parse as an object
// or array. Each broken, scalar, empty, non-text, oversized or deeply nested file, pipe, device or
// dangling link must be left out without spoiling the rest. A symlink to a good preset is listed
// under the link's name.
TEST_F (PresetFolder, ListsEveryReadablePresetFileAndNothingElse)
{
    const auto write = [this] (const char* name, const juce::String& text)
    { folder.getChildFile (name).replaceWithText (text); };
    const auto writeBytes = [this] (const char* name, std::initializer_list<unsigned char> bytes)
    {
        const std::vector<unsigned char> data (bytes);
        folder.getChildFile (name).replaceWithData (data.data(), data.size());
    };

    write ("Good.tamsel", R"({"fb": 0.5, "mode": "pp"})");
    write ("Array.tamsel", "[1, 2]");
    write ("Dotted v1.2.tamsel", "{}");
    write (".Hidden.tamsel", R"({"h": 1})");
    write ("Trailing.tamsel", R"({"t": 1} and more)"); // the framework's reader stops after the value
    write ("Broken.tamsel", R"({"fb": 0.5)");
    write ("Text.tamsel", R"("just text")");
    write ("Number.tamsel", "5");
    write ("Null.tamsel", "null");
    // A zero-length file is not a preset and must be skipped.
    folder.getChildFile ("Empty.tamsel").create();
    write ("Other.json", "{}");
    // The extension match is case-sensitive, so this file stays out of the expected list.
    write ("Upper.TAMSEL", "{}");
    write ("NoExtension", "{}");
    folder.getChildFile ("Folder.tamsel").createDirectory();
    folder.getChildFile ("Sub").createDirectory();
    // Files in subfolders are not listed; the listing looks at the folder's own entries only.
    write ("Sub/Inner.tamsel", "{}");
    writeBytes ("Utf8Bom.tamsel", { 0xef, 0xbb, 0xbf, '{', '"', 'b', '"', ':', '1', '}' });
    writeBytes ("Utf16.tamsel", { 0xff, 0xfe, '{', 0, '}', 0 });
    writeBytes ("Latin.tamsel", { '{', '"', 'n', '"', ':', '"', 0xff, 0xe9, '"', '}' }); // not UTF-8: read as Windows-1252
    writeBytes ("Binary.tamsel", { 0x00, 0x01, 0xfe, 0xff, 0x80 });
    writeBytes ("Truncated.tamsel", { '{', '"', 'n', '"', ':', '"', 0xf4 });
    // a lead byte whose sequence the framework's own UTF-8 test accepts without its continuation bytes
    writeBytes ("MarkOnly.tamsel", { 0xef, 0xbb, 0xbf });
    writeBytes ("BadSequence.tamsel", { '{', '"', 'n', '"', ':', '"', 0xc3, '(', '"', '}' });
    // 100,000 nested arrays, which is left out of the expected list.
    write ("Deep.tamsel", juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000));
    // 200 nested objects, which is listed, so this depth stays within what the listing accepts.
    write ("Nested.tamsel", juce::String::repeatedString ("{\"a\":", 200) + "1" + juce::String::repeatedString ("}", 200));
    // Over 2 MB of padding, which is left out of the expected list.
    write ("Huge.tamsel", "{\"pad\": \"" + juce::String::repeatedString ("x", 2 * 1024 * 1024) + "\"}");
    // mkfifo and symlink return 0 on success. Opening a FIFO with no writer for reading blocks,
    // and /dev/zero never ends, so reading either naively would hang.
    ASSERT_EQ (mkfifo (folder.getChildFile ("Pipe.tamsel").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (symlink ("/dev/zero", folder.getChildFile ("Zero.tamsel").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("Good.tamsel", folder.getChildFile ("Link.tamsel").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("Missing.tamsel", folder.getChildFile ("Dangling.tamsel").getFullPathName().toRawUTF8()), 0);

    // The snapshot is taken after every entry is made, so the later comparison catches any file
    // the listing creates, renames or removes, recursively.
    const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto list = buildPresetList (folder);
    // The time is printed for inspection only; nothing asserts on it.
    std::cout << "list of a folder of 30 entries: " << juce::Time::getMillisecondCounterHiRes() - start << " ms" << std::endl;

    // The directory's own order, not sorted.
    juce::StringArray expected;
    // findChildFiles without sorting yields entries in the file system's order. Filtering that
    // list by the expected names gives the order the listing must keep.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.tamsel"))
        if (juce::StringArray { "Good", "Array", "Dotted v1.2", ".Hidden", "Trailing", "Utf8Bom", "Utf16", "Latin", "BadSequence", "Nested", "Link" }
                .contains (file.getFileNameWithoutExtension()))
            expected.add (file.getFileNameWithoutExtension());

    EXPECT_EQ (listedNames (list).joinIntoString ("|"), expected.joinIntoString ("|"));
    EXPECT_EQ (oneLine (listedData (list, "Good")), oneLine (parse (R"({"fb": 0.5, "mode": "pp"})")));
    EXPECT_EQ (oneLine (listedData (list, "Array")), "[1, 2]");
    EXPECT_EQ (oneLine (listedData (list, "Utf8Bom")), R"({"b": 1})");
    EXPECT_EQ (listedData (list, "Latin")["n"].toString(), juce::String::fromUTF8 ("\xc3\xbf\xc3\xa9"));
    EXPECT_EQ (listedData (list, "BadSequence")["n"].toString(), juce::String::fromUTF8 ("\xc3\x83("));

    // Listing changes nothing in the folder.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"), before);
}

TEST_F (PresetFolder, AnEmptyOrMissingFolderListsNoItems)
{
    // An empty folder still produces an "items" array, just with nothing in it.
    EXPECT_EQ (oneLine (buildPresetList (folder)), R"({"items": []})");
    // A missing folder lists no items and is not created by the listing.
    EXPECT_EQ (oneLine (buildPresetList (home.getChildFile ("nowhere"))), R"({"items": []})");
    EXPECT_FALSE (home.getChildFile ("nowhere").exists());
}

// Expected import rules: the preset name is the chosen file name without its last extension, and
// any "name" member inside is ignored. The data is the file's "data" member when that is an object
// or array, and otherwise the whole parsed object or array. A "data" of another type, broken text,
// a scalar or empty content is refused. "Dub #2.v1" keeps its '#', unlike a save.
TEST_F (PresetFolder, ImportTakesThePresetOutOfTheChosenFile)
{
    const auto outside = home.getChildFile ("Downloads");
    outside.createDirectory();

    const struct
    {
        const char* file; // the chosen file: in "Downloads", or "Presets/..." for the presets folder
        const char* content;
        const char* written; // the preset file written, or nothing
        const char* loaded;  // the "presetLoaded" payload, or nothing when the import is refused
    } cases[] = {
        { "Mine.json", R"({"name": "Other", "data": {"fb": 0.3}, "x": 1})", "Mine.tamsel", R"({"name": "Mine", "data": {"fb": 0.3}})" },
        { "Bare.tamsel", R"({"fb": 0.4})", "Bare.tamsel", R"({"name": "Bare", "data": {"fb": 0.4}})" },
        { "List.json", R"({"data": [1, 2]})", "List.tamsel", R"({"name": "List", "data": [1, 2]})" },
        { "Top array.json", R"([{"data": 1}])", "Top array.tamsel", R"({"name": "Top array", "data": [{"data": 1}]})" },
        { "Case.json", R"({"Data": {"fb": 0.1}})", "Case.tamsel", R"({"name": "Case", "data": {"Data": {"fb": 0.1}}})" },
        { "Nested.json", R"({"data": {"data": {"fb": 0.1}}})", "Nested.tamsel", R"({"name": "Nested", "data": {"data": {"fb": 0.1}}})" },
        { "Dub #2.v1.json", R"({"fb": 0.2})", "Dub #2.v1.tamsel", R"({"name": "Dub #2.v1", "data": {"fb": 0.2}})" },
        { "~home.json", R"({"fb": 0.2})", "~home.tamsel", R"({"name": "~home", "data": {"fb": 0.2}})" },
        { "Wrapped text.json", R"({"data": "text"})", nullptr, nullptr },
        { "Wrapped null.json", R"({"data": null})", nullptr, nullptr },
        { "Broken.json", R"({"fb": )", nullptr, nullptr },
        { "Number.json", "5", nullptr, nullptr },
        { "Empty.json", "", nullptr, nullptr },
        { ".json", R"({"fb": 0.2})", ".json.tamsel", R"({"name": ".json", "data": {"fb": 0.2}})" },
        // from the presets folder itself: a ".tamsel" file stays as it is, a ".json" one is copied
        { "Presets/Here.tamsel", R"({"fb":0.6})", nullptr, R"({"name": "Here", "data": {"fb": 0.6}})" },
        { "Presets/Beside.json", R"({"fb": 0.7})", "Beside.tamsel", R"({"name": "Beside", "data": {"fb": 0.7}})" },
    };

    for (const auto& c : cases)
    {
        folder.deleteRecursively();
        folder.createDirectory();

        const juce::String path (c.file);
        // The "Presets/" prefix places the chosen file in the presets folder, and substring (8)
        // strips those 8 characters.
        const auto inPresets = path.startsWith ("Presets/");
        const juce::File chosen ((inPresets ? folder : outside).getFullPathName() + "/" + (inPresets ? path.substring (8) : path));
        chosen.replaceWithText (c.content);
        // Taken after the chosen file is written, so a chosen file inside the presets folder does
        // not count as added.
        const auto before = folder.findChildFiles (juce::File::findFiles, true, "*");

        // Returns the "presetLoaded" payload, or a void var when the import is refused, which
        // oneLine prints as "null".
        const auto loaded = importPresetFrom (chosen, folder);

        EXPECT_EQ (oneLine (loaded), c.loaded == nullptr ? "null" : oneLine (parse (c.loaded))) << c.file;
        auto added = folder.findChildFiles (juce::File::findFiles, true, "*");
        // Only the files this import created remain.
        added.removeValuesIn (before);
        EXPECT_EQ (added.size(), c.written == nullptr ? 0 : 1) << c.file;
        if (c.written != nullptr && ! added.isEmpty())
        {
            EXPECT_EQ (added[0].getFullPathName(), folder.getFullPathName() + "/" + c.written) << c.file;
            // The written file must have the same layout a save produces for the returned data.
            EXPECT_EQ (added[0].loadFileAsString(), presetFileText (loaded["data"])) << c.file;
        }
        EXPECT_EQ (chosen.loadFileAsString(), c.content) << c.file; // the chosen file is never rewritten
        chosen.deleteFile();
    }
}

TEST_F (PresetFolder, ImportReplacesAPresetOfTheSameName)
{
    writePresetFile (presetFile (folder, "Taken"), parse (R"({"fb": 0.1})"));
    const auto chosen = home.getChildFile ("Taken.json");
    chosen.replaceWithText (R"({"data": {"fb": 0.9}})");

    // The import must succeed even though a preset named "Taken" already exists.
    ASSERT_FALSE (importPresetFrom (chosen, folder).isVoid());
    // The existing "Taken" preset is overwritten by the imported data rather than kept beside it.
    EXPECT_EQ (oneLine (listedData (buildPresetList (folder), "Taken")), R"({"fb": 0.9})");

    // nothing chosen, a folder, a path with nothing behind it
    for (const auto& nothing : { juce::File(), folder, home.getChildFile ("gone.json") })
        EXPECT_TRUE (importPresetFrom (nothing, folder).isVoid()) << nothing.getFullPathName();
}

// A preset that crashed the framework's JSON reader at every start (a single-quoted quote, which
// a nesting count that knows only double quotes takes for the start of a string, before 100,000
// brackets) is left out and refused on import; one of 131,071 distinct names in 1 MB, which cost
// the reader seconds, is listed. Both promptly.
TEST_F (PresetFolder, ShapesThatCrashedOrCostSecondsListPromptly)
{
    const auto quoted = folder.getChildFile ("Quoted.tamsel");
    // The file starts with the shape the comment above describes and is never closed.
    quoted.replaceWithText (R"({"a":['"',)" + juce::String::repeatedString ("[", 100000));

    // names of up to three characters, so that the file stays within the 1 MB a preset may take
    std::string manyNames = "{";
    for (int i = 0; i < 131071; ++i)
    {
        std::string name;
        // Writes i in base 62, least significant digit first. i = 0 gives "0", 61 gives "Z", 62
        // gives "01" and 3844 gives "001". Only 0 ends in '0', so all 131,071 names differ. The
        // file comes to 1,044,663 bytes.
        for (int n = i; name.empty() || n > 0; n /= 62)
            name += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 62];
        // The first entry has no leading comma, so the object stays valid JSON.
        manyNames += (i > 0 ? ",\"" : "\"") + name + "\":0";
    }
    folder.getChildFile ("Many.tamsel").replaceWithText (manyNames + "}");

    // Built with a label and a 30-second limit; it stays alive through both the listing and the
    // import below.
    const HangGuard guard ("listing and importing presets", std::chrono::seconds (30));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto list = buildPresetList (folder);
    std::cout << "list of a preset of 131,071 names: " << juce::Time::getMillisecondCounterHiRes() - start << " ms" << std::endl;

    // Only "Many" is listed; the quoted file is left out.
    EXPECT_EQ (listedNames (list).joinIntoString ("|"), "Many");
    // Every distinct name must survive as its own property; the expectation assumes the data is an
    // object.
    EXPECT_EQ (listedData (list, "Many").getDynamicObject()->getProperties().size(), 131071);
    EXPECT_TRUE (importPresetFrom (quoted, folder).isVoid());
}
