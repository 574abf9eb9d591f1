/*
 * Stress-tests buildPresetList, readPresetFile and importPresetFrom with seeded random files.
 * FileMaker produces file contents: noise, random JSON objects and values, token soup, and mutated
 * objects or preset texts. It also produces file names with assorted endings. Snapshot records
 * paths, sizes and modification times, so a test can check that reading left the disk unchanged.
 * Each test fixes its seed, so every run builds the same files.
 */
#include "PresetFilesFixture.h"

#include <gtest/gtest.h>

namespace
{
// Files as users may have them: valid presets, presets damaged in random ways, JSON of every
// shape, text that only looks like JSON, and plain noise.
struct FileMaker
{
    // Each test sets its own seed before drawing from it.
    juce::Random random;

    juce::MemoryBlock noise()
    {
        // Zero to 2999 bytes.
        juce::MemoryBlock bytes ((size_t) random.nextInt (3000));
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        return bytes;
    }

    juce::String token()
    {
        static const char* const tokens[] = { "{", "}", "[", "]", ",", ":", "\"", "\\", "\\\"", "\\u00e9", "\\ud800", "\\udc00", "\\ud83d\\ude00", "\\u0000", "\\n", "null", "true", "false", "-", "0", "1e400", "-1e-400", "123456789012345678901234567890", "0.13", "347.8123", "\"data\"", "\"name\"", "\"fb\"", "\"time\"", "é", "\xe2\x82\xac", "\xf0\x9f\x8e\xb8", " ", "\r\n", "\t", "\"x\"" };
        // Some tokens are raw UTF-8 bytes, hence fromUTF8.
        return juce::String::fromUTF8 (tokens[random.nextInt ((int) std::size (tokens))]);
    }

    juce::String value (int depth)
    {
        // Beyond depth 3 only cases 0 to 3 are drawn, so arrays and objects stop nesting and the
        // recursion ends.
        switch (random.nextInt (depth > 3 ? 4 : 7))
        {
            case 0:
                return random.nextBool() ? "null" : (random.nextBool() ? "true" : "false");
            case 1:
                // A number from -1000 to 1000 with 0 to 19 decimal places.
                return juce::String (random.nextDouble() * 2000.0 - 1000.0, random.nextInt (20));
            case 2:
                return juce::String (random.nextInt64());
            case 3:
            {
                juce::String text;
                // Quote and backslash characters are stripped from the tokens so the string
                // literal stays closed. Escape text enters only as the one fixed sequence.
                for (int i = random.nextInt (6); --i >= 0;)
                    text << (random.nextBool() ? token().removeCharacters ("\"\\") : juce::String ("\\u00e9"));
                return "\"" + text + "\"";
            }
            case 4:
            {
                juce::StringArray items;
                for (int i = random.nextInt (5); --i >= 0;)
                    items.add (value (depth + 1));
                return "[" + items.joinIntoString (", ") + "]";
            }
            default:
                return object (depth + 1);
        }
    }

    // depth is passed to value unchanged, and value adds one only when it nests further. The keys
    // mix setting names with a differently cased "Data" and a non-ASCII key.
    juce::String object (int depth)
    {
        static const char* const keys[] = { "agc", "mode", "time", "fb", "hp", "lp", "res", "sat", "satType", "drive", "wob", "mix", "width", "pan", "duck", "crazy", "sync", "bpm", "div", "dryKill", "data", "name", "Data", "__proto__", "\u00e9" };
        juce::StringArray members;
        for (int i = random.nextInt (8); --i >= 0;)
            members.add ("\"" + juce::String (keys[random.nextInt ((int) std::size (keys))]) + "\": " + value (depth));
        return "{" + members.joinIntoString (", ") + "}";
    }

    juce::MemoryBlock mutated (juce::MemoryBlock bytes)
    {
        // One to four mutations, each applied to the bytes the previous one left.
        for (int i = 1 + random.nextInt (4); --i >= 0;)
        {
            auto* data = static_cast<char*> (bytes.getData());
            const auto size = (int) bytes.getSize();
            // For an empty block at is 0, so cuts and inserts still have a position. Case 0 skips
            // writing when the block is empty.
            const auto at = size > 0 ? random.nextInt (size) : 0;

            switch (random.nextInt (7))
            {
                case 0:
                    if (size > 0)
                        data[at] = (char) random.nextInt (256);
                    break;
                case 1:
                    // Truncates the file at position at.
                    bytes.setSize ((size_t) at);
                    break;
                case 2:
                    bytes.removeSection ((size_t) at, (size_t) random.nextInt (20));
                    break;
                case 3:
                {
                    const auto text = token();
                    bytes.insert (text.toRawUTF8(), text.getNumBytesAsUTF8(), (size_t) at);
                    break;
                }
                case 4:
                {
                    // Up to 399 openers with no closers, for deep or unterminated nesting.
                    const auto brackets = juce::String::repeatedString (random.nextBool() ? "[" : "{\"a\":", random.nextInt (400));
                    bytes.insert (brackets.toRawUTF8(), brackets.getNumBytesAsUTF8(), (size_t) at);
                    break;
                }
                case 5:
                {
                    static const unsigned char boms[][3] = { { 0xef, 0xbb, 0xbf }, { 0xff, 0xfe, 0 }, { 0xfe, 0xff, 0 } };
                    const auto& bom = boms[random.nextInt (3)];
                    // Always inserted at the start. Entries whose third byte is zero are inserted
                    // as two bytes, the others as three.
                    bytes.insert (bom, bom[2] == 0 ? 2 : 3, 0);
                    break;
                }
                default:
                {
                    const juce::MemoryBlock copy (bytes);
                    // Doubles the file by appending a copy of itself taken before the block grows.
                    bytes.append (copy.getData(), copy.getSize());
                    break;
                }
            }
        }
        return bytes;
    }

    juce::MemoryBlock file()
    {
        const auto text = [] (const juce::String& s)
        { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };

        // Cases 4 and 5 both fall to default, so mutated files are drawn twice as often as each
        // other kind.
        switch (random.nextInt (6))
        {
            case 0:
                return noise();
            case 1:
                return text (object (0));
            case 2:
                return text (random.nextBool() ? "{\"name\": \"w\", \"data\": " + value (1) + "}" : value (0));
            case 3:
            {
                juce::String s;
                for (int i = random.nextInt (60); --i >= 0;)
                    s << token();
                return text (s);
            }
            default:
                // presetFileText turns a parsed random object into file text, so these mutations
                // start from something shaped like a saved preset.
                return mutated (text (random.nextBool() ? object (0) : presetFileText (juce::JSON::parse (object (0)))));
        }
    }

    juce::String fileName()
    {
        // ".tamsel" is listed three times, so most files are candidates for listing. The other
        // endings, the uppercase one included, test what is left out.
        static const char* const endings[] = { ".tamsel", ".tamsel", ".tamsel", ".json", ".TAMSEL", "", ".tamsel.bak" };
        static const char* const names[] = { "Dub", "~tilde", "..", ".hidden", "Dub #2", "v1.2", "é€", " spaced ", "a", "x" };
        return juce::String::fromUTF8 (names[random.nextInt ((int) std::size (names))]) + juce::String (random.nextInt (1000))
               + endings[random.nextInt ((int) std::size (endings))];
    }
};

struct Snapshot
{
    juce::StringArray entries;

    explicit Snapshot (const juce::File& folder)
    {
        // Recurses over files and folders. The modification time catches a rewrite that keeps the
        // size.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            entries.add (f.getFullPathName() + " " + juce::String (f.getSize()) + " " + juce::String (f.getLastModificationTime().toMilliseconds()));
        entries.sort (false);
    }

    bool operator== (const Snapshot& other) const { return entries == other.entries; }
};

juce::String oneLine (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}
} // namespace

// Whatever lies in the folder, the list holds exactly the readable preset files, each with what
// reading it alone gives, and listing touches nothing.
TEST_F (PresetFolder, ListingSurvivesRandomAndDamagedFiles)
{
    FileMaker maker;
    // A fixed seed, so a failure repeats with the same files.
    maker.random.setSeed (1108);
    double slowestMs = 0.0;

    for (int round = 0; round < 60; ++round)
    {
        // The folder is rebuilt each round so earlier files don't pile up. A repeated name within
        // a round replaces the earlier file.
        folder.deleteRecursively();
        folder.createDirectory();
        for (int i = 0; i < 25; ++i)
        {
            const auto bytes = maker.file();
            juce::File (folder.getFullPathName() + "/" + maker.fileName()).replaceWithData (bytes.getData(), bytes.getSize());
        }

        const Snapshot before (folder);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto list = buildPresetList (folder);
        slowestMs = std::max (slowestMs, juce::Time::getMillisecondCounterHiRes() - start);
        // Listing must leave every entry's path, size and time as they were.
        EXPECT_TRUE (Snapshot (folder) == before);

        juce::StringArray expected;
        // Expected are only the files whose extension is exactly ".tamsel" and that readPresetFile
        // reads as an object. The list must match them item by item.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.tamsel"))
            if (f.getFileExtension() == ".tamsel" && readPresetFile (f).isObject())
                expected.add (f.getFileNameWithoutExtension());

        const auto* items = list["items"].getArray();
        ASSERT_NE (items, nullptr);
        ASSERT_EQ (items->size(), expected.size());
        for (int i = 0; i < items->size(); ++i)
        {
            const auto& item = items->getReference (i);
            EXPECT_EQ (item["name"].toString(), expected[i]);
            EXPECT_TRUE (item["data"].isObject());
            // Each item's data must equal what reading that file alone gives, compared as one-line
            // JSON.
            EXPECT_EQ (oneLine (item["data"]), oneLine (readPresetFile (presetFile (folder, expected[i]))));
        }

        // What goes to the page must be JSON that reads back as the same list.
        EXPECT_EQ (oneLine (juce::JSON::parse (oneLine (list))), oneLine (list));
    }

    // The timing is only printed, never checked.
    std::cout << "slowest list of 25 random files: " << slowestMs << " ms" << std::endl;
}

// Importing any file writes at most the one preset file named after it, only when the file
// held a preset, and that file then lists with exactly the imported preset.
TEST_F (PresetFolder, ImportSurvivesRandomAndDamagedFiles)
{
    FileMaker maker;
    maker.random.setSeed (2107);
    // Chosen files live outside the presets folder, so the folder holds only what the import
    // wrote.
    const auto downloads = home.getChildFile ("Downloads");
    downloads.createDirectory();
    int imported = 0;

    for (int round = 0; round < 1500; ++round)
    {
        // The folder is emptied each round, so written reflects this import alone.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            f.deleteFile();

        const auto bytes = maker.file();
        const juce::File chosen (downloads.getFullPathName() + "/" + maker.fileName());
        chosen.replaceWithData (bytes.getData(), bytes.getSize());

        const auto loaded = importPresetFrom (chosen, folder);
        const auto written = folder.findChildFiles (juce::File::findFiles, true, "*");
        // The file name and up to the first 64 bytes in hex, printed with any failure to identify
        // the file.
        const auto context = chosen.getFileName() + ": " + juce::String::toHexString (bytes.getData(), juce::jmin (64, (int) bytes.getSize()));

        juce::MemoryBlock after;
        chosen.loadFileAsData (after);
        // Importing must not change the chosen file.
        EXPECT_EQ (after, bytes) << context;
        chosen.deleteFile();

        // A void result means the file was refused, and then nothing may be written.
        if (loaded.isVoid())
        {
            EXPECT_TRUE (written.isEmpty()) << context;
            continue;
        }

        ++imported;
        const auto name = chosen.getFileNameWithoutExtension();
        // The preset takes the chosen file's name without its extension, whatever name field the
        // file holds.
        EXPECT_EQ (loaded["name"].toString(), name) << context;
        EXPECT_TRUE (loaded["data"].isObject()) << context;
        ASSERT_EQ (written.size(), 1) << context;
        EXPECT_EQ (written[0].getFullPathName(), folder.getFullPathName() + "/" + name + ".tamsel") << context;
        EXPECT_EQ (oneLine (readPresetFile (written[0])), oneLine (loaded["data"])) << context;

        const auto list = buildPresetList (folder);
        EXPECT_EQ (list["items"].size(), 1) << context;
        // Listing the folder must give back exactly the preset the import returned.
        EXPECT_EQ (oneLine (list["items"][0]), oneLine (loaded)) << context;
    }

    std::cout << imported << " of 1500 random files imported" << std::endl;
    EXPECT_GT (imported, 300); // the files are not all refused for one reason
}
