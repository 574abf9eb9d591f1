/*
 * Drives the editor's page listeners with random JSON built by PayloadMaker, seeded so that each
 * run repeats. The first test sends arbitrary payloads to all thirteen listeners. It checks that
 * each call is quick, that only a ui payload with a tint changes the tint, and that the editor
 * still answers afterwards. The second sends only params and touch payloads. After each one it
 * checks every parameter's range, the snapshot, and the touched list against the gestures
 * GestureLog hears, and finally that closing the editor ends them all.
 */
#include "EditorTestAccess.h"
#include "GestureLog.h"

#include "editor/ParameterBridge.h"

#include <gtest/gtest.h>

using Access = TamselAudioProcessorEditorTestAccess;

namespace
{
// Random JSON the way the bridge delivers it: text parsed by the framework's reader, so
// the payloads hold exactly the kinds of values a page could send.
struct PayloadMaker
{
    juce::Random random;

    // Builds at least length characters from whole words, some of them JSON escapes, and from
    // single printable characters with raw quotes and backslashes dropped, so the text stays a
    // legal string body; a long word can carry it past the length.
    juce::String text (int maxLength)
    {
        static const juce::StringArray words { "ready", "tint", "neg", "url", "h", "s", "key", "on", "name", "data", "version", "items", "fb", "mode", "pp", "true", "yes", "https://", "www.", "/", ":", "#", "?", "\\\"", "\\\\", "\\u0000", "\\ud800", "é", "\xe2\x82\xac" };
        juce::String s;
        const auto length = random.nextInt (maxLength + 1);
        while (s.length() < length)
            s << (random.nextBool() ? words[random.nextInt (words.size())]
                                    : juce::String::charToString ((juce::juce_wchar) (32 + random.nextInt (95))).replace ("\"", "").replace ("\\", ""));
        return s;
    }

    // 1e308 and -1e308 sit at the edge of the double range.
    juce::String number()
    {
        switch (random.nextInt (7))
        {
            case 0:
                return juce::String (random.nextInt());
            case 1:
                return juce::String (random.nextDouble() * 4.0 - 2.0, 6);
            case 2:
                return "1e308";
            case 3:
                return "-1e308";
            case 4:
                // a 64-bit integer; longer integer literals overflow inside the framework's
                // JSON reader before any listener sees them
                return "9223372036854775807";
            case 5:
                return "-0";
            default:
                return "0.5";
        }
    }

    // One key in four is random text, so unknown keys and near misses like Tint appear beside the
    // keys the listeners read.
    juce::String key()
    {
        static const juce::StringArray keys { "tint", "neg", "url", "h", "s", "key", "on", "name", "data", "version", "time", "fb", "mode", "satType", "div", "Tint" };
        return random.nextInt (4) == 0 ? text (12) : keys[random.nextInt (keys.size())];
    }

    juce::String value (int depth)
    {
        // Past depth 3 only the five scalar cases remain, which bounds the nesting. Case 4 is a
        // string of up to 4000 repeats of a 20-character address, up to 80000 characters.
        switch (random.nextInt (depth > 3 ? 5 : 7))
        {
            case 0:
                return "null";
            case 1:
                return random.nextBool() ? "true" : "false";
            case 2:
                return number();
            case 3:
                return "\"" + text (40) + "\"";
            case 4:
                return "\"" + juce::String::repeatedString ("https://halvik.evil/", 1 + random.nextInt (4000)) + "\"";
            case 5:
            {
                juce::StringArray items;
                for (int i = random.nextInt (5); --i >= 0;)
                    items.add (value (depth + 1));
                return "[" + items.joinIntoString (",") + "]";
            }
            default:
                return object (depth + 1);
        }
    }

    juce::String object (int depth)
    {
        juce::StringArray members;
        // Up to five members, whose keys may repeat.
        for (int i = random.nextInt (6); --i >= 0;)
            members.add ("\"" + key() + "\":" + value (depth));
        return "{" + members.joinIntoString (",") + "}";
    }

    // A "params" payload: mostly the page's own keys, with values of every type and size.
    juce::var paramsPayload()
    {
        static const juce::StringArray keys { "time", "fb", "hp", "lp", "res", "drive", "wob", "mix", "width", "pan", "duck", "crazy", "mode", "sat", "satType", "agc", "dryKill", "bypass", "sync", "div", "pingpong", "bpm" };
        static const juce::StringArray texts { "\"pp\"", "\"normal\"", "\"PP\"", "\"FUZZ\"", "\"tube\"", "\"1/4D\"", "\"1/8t\"", "\"\"", "\"yes\"", "\"-0\"", "\"1e999\"", "1e-320" };

        // One payload in twenty is a general one, which need not be an object.
        if (random.nextInt (20) == 0)
            return payload();

        juce::StringArray members;
        for (int i = random.nextInt (24); --i >= 0;)
        {
            // One value in three comes from texts, which are mostly names, near misses and
            // number-like strings; the rest come from value.
            const auto valueText = random.nextInt (3) == 0 ? texts[random.nextInt (texts.size())] : value (1);
            members.add ("\"" + keys[random.nextInt (keys.size())] + "\":" + valueText);
        }
        return juce::JSON::fromString ("{" + members.joinIntoString (",") + "}");
    }

    juce::var touchPayload()
    {
        static const juce::StringArray keys { "fb", "time", "mode", "pingpong", "div", "satType", "Fb", "nonsense", "" };
        // One payload in ten is a general one. Otherwise key is a non-string value one time in
        // eight and on is a random value one time in six, and the names include wrong-case,
        // unknown and empty ones.
        if (random.nextInt (10) == 0)
            return payload();
        const auto key = random.nextInt (8) == 0 ? value (1) : "\"" + keys[random.nextInt (keys.size())] + "\"";
        const auto on = random.nextInt (6) == 0 ? value (1) : juce::String (random.nextBool() ? "true" : "false");
        return juce::JSON::fromString ("{\"key\":" + key + ",\"on\":" + on + "}");
    }

    juce::var payload()
    {
        // A void var one time in ten; otherwise a lone value one time in three, else an object.
        if (random.nextInt (10) == 0)
            return {}; // a payload the page left out
        return juce::JSON::fromString (random.nextInt (3) == 0 ? value (0) : object (0));
    }
};
} // namespace

// Whatever a page sends, every listener returns promptly and the editor keeps working.
TEST (PageListeners, SurviveRandomPayloads)
{
    ignoreBrokenPipes();
    TamselAudioProcessor processor;
    TamselAudioProcessorEditor editor (processor);
    const auto listeners = Access::pageListeners (editor);
    ASSERT_EQ (listeners.size(), 13u);

    PayloadMaker maker;
    maker.random.setSeed (20240611);
    double slowestMs = 0.0;

    for (int round = 0; round < 3000; ++round)
    {
        // Any listener gets any payload. Beyond timing and the tint, the test relies on no call
        // hanging or ending the program.
        const auto& [name, listener] = listeners[(size_t) maker.random.nextInt ((int) listeners.size())];
        const auto payload = maker.payload();
        const auto tintBefore = processor.uiTint.load();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        listener (payload);
        slowestMs = std::max (slowestMs, juce::Time::getMillisecondCounterHiRes() - start);

        // Only a ui payload with a tint key may change the tint; any other call must leave it as
        // it was.
        if (name.toString() != "ui" || ! payload.hasProperty ("tint"))
        {
            EXPECT_EQ (processor.uiTint.load(), tintBefore) << name.toString() << " " << juce::JSON::toString (payload, true);
        }
    }

    // One second bounds the slowest single call, so a listener that stalls on a long string or
    // deep nesting shows up.
    EXPECT_LT (slowestMs, 1000.0);
    std::cout << "slowest listener call: " << slowestMs << " ms" << std::endl;

    // Still the same editor afterwards.
    processor.clearRequested = false;
    // After the fuzz, ui and panic must still take effect; clearRequested is reset first so the
    // last check sees this panic.
    for (const auto& [name, listener] : listeners)
    {
        if (name.toString() == "ui")
            listener (juce::JSON::fromString (R"({"tint": 0.5, "neg": true})"));
        if (name.toString() == "panic")
            listener (juce::var (new juce::DynamicObject()));
    }
    EXPECT_EQ (processor.uiTint.load(), 0.5f);
    EXPECT_TRUE (processor.uiNeg.load());
    EXPECT_TRUE (processor.clearRequested.load());
}

// Whatever "params" and "touch" carry: every parameter stays a legal value, the snapshot is
// retaken exactly for objects, every change from the page lies inside a gesture, and closing the
// editor leaves no gesture open.
TEST (PageListeners, ParamsAndTouchKeepParametersLegalAndGesturesBalanced)
{
    ignoreBrokenPipes();
    TamselAudioProcessor processor;
    GestureLog log (processor);
    PayloadMaker maker;
    maker.random.setSeed (7031);

    {
        TamselAudioProcessorEditor editor (processor);
        auto listeners = Access::pageListeners (editor);
        const auto listenerFor = [&listeners] (const char* name)
        {
            for (auto& [id, listener] : listeners)
                if (id.toString() == name)
                    return listener;
            return juce::WebBrowserComponent::NativeEventListener {};
        };
        const auto params = listenerFor ("params");
        const auto touch = listenerFor ("touch");

        for (int round = 0; round < 4000; ++round)
        {
            const auto isParams = maker.random.nextInt (3) != 0;
            const auto payload = isParams ? maker.paramsPayload() : maker.touchPayload();
            // A one-value snapshot holding the round number, so a snapshot left untouched can be
            // told from one that was retaken.
            const std::vector<float> marker { (float) round };
            Access::lastSentValues (editor) = marker;

            (isParams ? params : touch) (payload);

            const auto what = [&payload]
            { return juce::JSON::toString (payload, true).substring (0, 300).toStdString(); };
            for (auto* parameter : processor.getParameters())
            {
                const auto v = parameter->getValue();
                ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << what();
            }

            // Only params with an object payload retakes the snapshot, and the result must equal a
            // fresh one built from the current parameters; any other payload leaves the marker.
            const auto expected = isParams && payload.getDynamicObject() != nullptr
                                      ? ParameterBridge::snapshotParameters (processor, processor.hostBpm)
                                      : marker;
            ASSERT_EQ (Access::lastSentValues (editor), expected) << what();

            auto& touched = Access::touchedParams (editor);
            // Each touched id must name a real parameter, appear once and have exactly one gesture
            // open.
            for (const auto& id : touched)
            {
                ASSERT_NE (processor.apvts.getParameter (id), nullptr) << id;
                ASSERT_EQ (std::count (touched.begin(), touched.end(), id), 1) << id;
                ASSERT_EQ (log.openGestures[id], 1) << id;
            }
            // No set from the page may reach the host outside a gesture.
            ASSERT_EQ (log.setsOutsideGesture, 0) << what();
        }
    }

    // The editor's destructor has ended every open gesture. The counts show that the fuzz did
    // reach sets and begins, not only refusals.
    EXPECT_TRUE (log.balanced());
    EXPECT_GT (log.count ("set "), 100);
    EXPECT_GT (log.count ("begin "), 100);
}
