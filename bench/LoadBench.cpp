#include "common/HostileXml.h"
#include "common/TextFiles.h"
#include "editor/PresetFiles.h"
#include "engine/TamselAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Message-thread time of loading one text from outside, for the costliest shapes that the XML
// guard lets through: each is built right at one of its limits (or several at once), as a
// project state restored through setStateInformation, as the state the plug-in then saves, and
// as a file read through parseXmlFile (settings.xml, updates.xml). Then preset files at their
// size limit. It prints milliseconds (best of three) and asserts nothing.
//   usage: build/bench/tamsel_load_bench

namespace
{
using namespace OutsideXmlLimits;

using HostileXmlDetail::repeat;

const std::string open = R"(<?xml version="1.0" encoding="UTF-8"?> <TamselDelay uiTint="0.5" uiScale="1.5" uiNeg="1">)";
const std::string close = "</TamselDelay>";

// What fits between open and close.
size_t room()
{
    return maxXmlBytes - open.size() - close.size() - 64;
}

struct Shape
{
    std::string name;
    std::string text;
};

std::vector<Shape> shapes()
{
    std::vector<Shape> result;

    result.push_back ({ "plain text in one attribute", open + "<a x=\"" + std::string (room() - 10, 'x') + "\"/>" + close });
    result.push_back ({ "plain text as content", open + std::string (room(), 'x') + close });
    result.push_back ({ "U+10FFFF as UTF-8, as content", open + repeat ("\xf4\x8f\xbf\xbf", room() / 4) + close });
    result.push_back ({ "references as content", open + repeat ("&amp;", room() / 5) + close });
    result.push_back ({ "elements up to the item limit", open + repeat ("<a/>", (size_t) maxNamedItems - 8) + close });
    result.push_back ({ "CDATA sections up to the item limit", open + repeat ("<![CDATA[]]>", (size_t) maxNamedItems - 8) + close });

    {
        // elements of 1,000 empty attributes each, up to the item limit
        std::string element = "<e";
        for (int i = 0; i < 1000; ++i)
            element += " a" + std::to_string (i) + "=\"\"";
        element += "/>";
        result.push_back ({ "attributes up to the item limit", open + repeat (element, (size_t) maxNamedItems / 1001 - 1) + close });
    }

    {
        // every distinct name allowed, with long names, then elements up to the item limit
        std::string names;
        for (size_t i = 0; i < maxDistinctNames - 2; ++i)
            names += "<" + std::string (200, 'n') + std::to_string (i) + "/>";
        result.push_back ({ "distinct names, then elements", open + names + repeat ("<a/>", (size_t) maxNamedItems - maxDistinctNames - 8) + close });
    }

    {
        // attribute values of references with text between them, the total at the work limit;
        // "&lt;" after three characters makes the parser grow its string on every piece
        const auto valueOf = [] (size_t references)
        { return repeat ("xyz&lt;", references); };
        const size_t perAttribute = 2048;
        const auto work = perAttribute * (perAttribute * 7);
        const auto attributes = maxAttributeWork / work;
        std::string text = open + "<a";
        for (size_t i = 0; i < attributes; ++i)
            text += " v" + std::to_string (i) + "=\"" + valueOf (perAttribute) + "\"";
        text += "/>" + std::string (room() - text.size() + open.size() - 8, ' ') + close;
        result.push_back ({ "references at the work limit, spread, then spaces", text });

        const auto one = (size_t) std::sqrt ((double) maxAttributeWork / 7.0);
        result.push_back ({ "references at the work limit, one attribute", open + "<a v=\"" + valueOf (one) + "\"/>" + close });
    }

    result.push_back ({ "nesting 64 deep, up to the item limit",
                        open + repeat (repeat ("<a>", (size_t) maxDepth - 2) + repeat ("</a>", (size_t) maxDepth - 2), (size_t) maxNamedItems / (size_t) maxDepth) + close });

    {
        // the shape that once took 2 s: many attributes, each just within a limit of its own
        // (64 MiB before the limits became total)
        std::string text = open + "<a";
        const auto value = repeat ("&lt;", 4000) + std::string (16777 - 16000, 'x');
        for (size_t i = 0; text.size() + value.size() + 16 < room(); ++i)
            text += " v" + std::to_string (i % 1000) + "=\"" + value + "\"" + (i % 1000 == 999 ? "/><a" : "");
        result.push_back ({ "attributes each at the old limit of one", text + "/>" + close });
    }

    return result;
}

double millisecondsOf (const std::function<void()>& work)
{
    double best = 1.0e30;

    for (int run = 0; run < 3; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min (best, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    return best;
}

} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::createTempFile ("load-bench");
    folder.createDirectory();
    const auto file = folder.getChildFile ("updates.xml");

    std::printf ("%-52s %9s %8s %8s %8s %8s\n", "shape", "MB", "accepted", "restore", "save", "file");

    for (const auto& shape : shapes())
    {
        const auto block = binaryXmlAround (shape.text);
        const bool accepted = isSafeXmlText (juce::String::fromUTF8 (shape.text.data(), (int) shape.text.size()));

        TamselAudioProcessor processor;
        const auto restore = millisecondsOf ([&]
                                             { processor.setStateInformation (block.getData(), (int) block.getSize()); });
        juce::MemoryBlock saved;
        const auto save = millisecondsOf ([&]
                                          { processor.getStateInformation (saved); });

        file.replaceWithData (shape.text.data(), shape.text.size());
        const auto read = millisecondsOf ([&]
                                          { parseXmlFile (file); });

        std::printf ("%-52s %9.1f %8s %8.1f %8.1f %8.1f\n", shape.name.c_str(), (double) shape.text.size() / (1024.0 * 1024.0), accepted ? "yes" : "NO", restore, save, read);
    }

    // Preset files at their size limit: every list reads each of them.
    const auto preset = folder.getChildFile ("p.tamsel");
    const std::pair<const char*, std::string> presets[] = {
        { "preset: one string of quotes", "{\"a\": \"" + repeat ("\\\"", 500000) + "\"}" },
        { "preset: 90,000 keys", "{" + []
                                     {
                                         std::string keys;
                                         for (int i = 0; i < 90000; ++i)
                                         {
                                             keys += i > 0 ? ",\"k" : "\"k";
                                             keys += std::to_string (i) + "\":0";
                                         }
                                         return keys;
                                     }()
                                     + "}" },
        { "preset: arrays 250 deep, repeated", "[" + repeat (repeat ("[", 250) + repeat ("]", 250) + ",", 2000) + "0]" },
    };

    for (const auto& [name, text] : presets)
    {
        preset.replaceWithData (text.data(), text.size());
        const auto read = millisecondsOf ([&]
                                          { readPresetFile (preset); });
        std::printf ("%-52s %9.1f %8s %8s %8s %8.1f\n", name, (double) text.size() / (1024.0 * 1024.0), readPresetFile (preset).isObject() ? "yes" : "NO", "", "", read);
    }

    folder.deleteRecursively();
    return 0;
}
