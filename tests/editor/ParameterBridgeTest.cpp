/*
 * Drives the editor's page listeners directly, as if the web page had sent "params" and "touch"
 * events, and checks what reaches the processor's parameters and the host. The Bridge fixture
 * builds a processor and its editor, takes the editor's listeners through the test-access class,
 * and passes a payload to every listener registered under a name. Values are read in raw units
 * through rawParam or normalised through getValue. Host notifications are recorded by GestureLog.
 * lastSentValues is compared with a fresh snapshot to see which values the bridge takes as already
 * shown by the page.
 */
#include "EditorTestAccess.h"
#include "GestureLog.h"

#include "editor/ParameterBridge.h"
#include "engine/ParameterLayout.h"

#include <gtest/gtest.h>

using Access = TamselAudioProcessorEditorTestAccess;

namespace
{
// Returns whatever JSON::fromString gives, so malformed or non-object text reaches the listeners
// as it is.
juce::var parse (const juce::String& json)
{
    return juce::JSON::fromString (json);
}

struct Bridge : testing::Test
{
    // Runs once for the whole suite, before any fixture builds an editor.
    static void SetUpTestSuite() { ignoreBrokenPipes(); }

    TamselAudioProcessor processor;
    // Declared after processor so that it is built from a processor that already exists. It is
    // held in a unique_ptr so a test can destroy the editor early and watch what closing does.
    std::unique_ptr<TamselAudioProcessorEditor> editor = std::make_unique<TamselAudioProcessorEditor> (processor);
    // Taken once per test, so emit reaches the listeners the editor registered when it was built.
    Access::Listeners listeners = Access::pageListeners (*editor);

    // Calls each listener whose identifier text equals name exactly. An unknown name calls
    // nothing.
    void emit (const juce::String& name, const juce::var& payload)
    {
        for (const auto& [id, listener] : listeners)
            if (id.toString() == name)
                listener (payload);
    }

    void params (const juce::String& json) { emit ("params", parse (json)); }
    // The key is pasted in unescaped, so odd keys are sent through emit with their own payloads
    // instead.
    void touch (const juce::String& key, bool on) { emit ("touch", parse ("{\"key\": \"" + key + "\", \"on\": " + (on ? "true" : "false") + "}")); }

    // Dereferences getParameter without a check, so every id passed here must exist in the layout.
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor.apvts.getParameter (id); }
    float raw (const juce::String& id) { return rawParam (processor.apvts, id); }
    float normalised (const juce::String& id) { return parameter (id).getValue(); }

    // A change as the host makes it, in the parameter's own units.
    void hostSets (const juce::String& id, float rawValue)
    {
        auto& p = parameter (id);
        // setValueNotifyingHost takes a 0 to 1 value, hence the conversion. For example, hostSets
        // ("time", 250) leaves time at 250 in its own units.
        p.setValueNotifyingHost (p.convertTo0to1 (rawValue));
    }

    // Normalised values of every parameter followed by the host tempo, read from the atomic
    // hostBpm. The snapshot test at the end fixes 20 values and then the tempo.
    std::vector<float> snapshot() { return ParameterBridge::snapshotParameters (processor, processor.hostBpm.load()); }

    // Sends one "params" payload with parameter id at `before` and expects it at `after`, every
    // other parameter where it was, and the retaken snapshot taken as shown.
    void expectParams (const juce::String& json, const juce::String& id, float before, float after)
    {
        // Only the first 80 characters are printed, so failures from the megabyte-sized payloads
        // stay readable.
        const auto what = json.substring (0, 80);
        hostSets (id, before);
        // Taken after the host has set before, so it is the baseline that every other parameter
        // must still match.
        auto expected = snapshot();
        const auto payload = parse (json);
        // Without an object the remaining checks would prove nothing, so the case stops here.
        ASSERT_TRUE (payload.isObject()) << what;

        emit ("params", payload);

        EXPECT_FLOAT_EQ (raw (id), after) << what;
        const auto values = snapshot();
        // Only the target's slot is copied from the new snapshot, so any other difference means
        // another parameter moved. getParameterIndex gives the host order, which is the order of
        // the snapshot.
        expected[(size_t) parameter (id).getParameterIndex()] = values[(size_t) parameter (id).getParameterIndex()];
        EXPECT_EQ (values, expected) << what << ": another parameter moved";
        // The bridge must store the retaken snapshot, not the payload, as the values the page
        // shows.
        EXPECT_EQ (Access::lastSentValues (*editor), values) << what;
    }
};

// Parameter ids in host order. The snapshot test indexes values by position with this array, so
// its order must match the layout.
const char* const allIds[] = { "time", "fb", "hp", "lp", "res", "drive", "wob", "mix", "width", "pan", "crazy", "duck", "pingpong", "sat", "satType", "agc", "dryKill", "bypass", "sync", "div" };
} // namespace

// Each key of "params" alone, with values of every JSON type: which parameter it sets and to what,
// in the parameter's own units. No other parameter may move.
TEST_F (Bridge, ParamsKeysSetTheirParameterAndNothingElse)
{
    // before and after are raw units. Numbers clamp to the range: time 5000 ends at 2000 and 10 at
    // 20. true and null end at time's bottom, and "  80ms" reads as 80. An unmatched string for
    // mode or satType falls to index 0. div changes only on an exact match and keeps its value for
    // anything else.
    const struct
    {
        const char* payload;
        const char* id;
        float before, after;
    } cases[] = {
        { R"({"mode": "pp"})", "pingpong", 0, 1 },
        { R"({"mode": "normal"})", "pingpong", 1, 0 },
        { R"({"mode": "PP"})", "pingpong", 1, 0 }, // letter case counts
        { R"({"mode": " pp"})", "pingpong", 1, 0 },
        { R"({"mode": 1})", "pingpong", 1, 0 },
        { R"({"mode": true})", "pingpong", 1, 0 },
        { R"({"mode": null})", "pingpong", 1, 0 },
        { R"({"satType": "FUZZ"})", "satType", 0, 2 },
        { R"({"satType": "tube"})", "satType", 0, 1 },
        { R"({"satType": "Tube"})", "satType", 2, 1 },
        { R"({"satType": "tape"})", "satType", 2, 0 },
        { R"({"satType": "organ"})", "satType", 2, 0 },
        { R"({"satType": ""})", "satType", 2, 0 },
        { R"({"satType": 2})", "satType", 2, 0 },
        { R"({"satType": ["fuzz"]})", "satType", 2, 0 },
        { R"({"div": "1/4D"})", "div", 2, 6 },
        { R"({"div": "1/16"})", "div", 2, 0 },
        { R"({"div": "1/2"})", "div", 2, 7 },
        { R"({"div": "1/8T"})", "div", 2, 1 },
        { R"({"div": "1/8t"})", "div", 5, 5 }, // exact: unchanged
        { R"({"div": ""})", "div", 5, 5 },
        { R"({"div": " 1/4"})", "div", 5, 5 },
        { R"({"div": 3})", "div", 5, 5 },
        { R"({"div": null})", "div", 5, 5 },
        { R"({"div": {"div": "1/4"}})", "div", 5, 5 },
        { R"({"sat": false})", "sat", 1, 0 },
        { R"({"sat": true})", "sat", 0, 1 },
        { R"({"agc": 0})", "agc", 1, 0 },
        { R"({"agc": 0.25})", "agc", 0, 1 },
        { R"({"dryKill": "yes"})", "dryKill", 0, 1 },
        { R"({"dryKill": " TRUE "})", "dryKill", 0, 1 },
        { R"({"dryKill": "no"})", "dryKill", 1, 0 },
        { R"({"bypass": "1"})", "bypass", 0, 1 },
        { R"({"bypass": []})", "bypass", 0, 1 },
        { R"({"bypass": null})", "bypass", 1, 0 },
        { R"({"sync": {}})", "sync", 0, 1 },
        { R"({"sync": "false"})", "sync", 1, 0 },
        { R"({"time": 5000})", "time", 250, 2000 },
        { R"({"time": 10})", "time", 250, 20 },
        { R"({"time": 700})", "time", 250, 700 },
        { R"({"time": "1500"})", "time", 250, 1500 },
        { R"({"time": "  80ms"})", "time", 250, 80 },
        { R"({"time": true})", "time", 250, 20 },
        { R"({"time": null})", "time", 250, 20 },
        { R"({"time": 1e308})", "time", 250, 2000 },
        { R"({"time": -1e308})", "time", 250, 20 },
        { R"({"time": 9223372036854775807})", "time", 250, 2000 },
        { R"({"fb": 1.5})", "fb", 0.2f, 1.1f },
        { R"({"fb": 1.1})", "fb", 0.2f, 1.1f },
        { R"({"fb": -0.5})", "fb", 0.2f, 0 },
        { R"({"hp": 150})", "hp", 120, 150 },
        { R"({"lp": [12000]})", "lp", 6000, 400 },
        { R"({"res": -10})", "res", 0, -6 },
        { R"({"res": 20})", "res", 0, 14 },
        { R"({"drive": 0.75})", "drive", 0, 0.75f },
        { R"({"wob": "abc"})", "wob", 0.2f, 0 },
        { R"({"mix": 0.5})", "mix", 0.4f, 0.5f },
        { R"({"width": 0.25})", "width", 1, 0.25f },
        { R"({"pan": -2})", "pan", 0, -1 },
        { R"({"duck": 0.25})", "duck", 0, 0.25f },
        { R"({"crazy": false})", "crazy", 0.5f, 0 },
        // keys of no setting, letter case of a key, the parameter's own id for the mode
        { R"({"pingpong": false})", "pingpong", 1, 1 },
        { R"({"Fb": 0.9})", "fb", 0.2f, 0.2f },
        { R"({"bpm": 90, "freeze": true})", "time", 250, 250 },
    };

    for (const auto& c : cases)
        expectParams (c.payload, c.id, c.before, c.after);
}

// A change whose normalised difference from the current value is 1e-6 or less sends nothing and
// leaves the value as it was. 3e-6 sends exactly one set.
TEST_F (Bridge, ChangesOfOneMillionthOrLessReachNoOne)
{
    // Normalised 0.5 is raw 0.55, the midpoint the steps below are computed around.
    parameter ("fb").setValueNotifyingHost (0.5f);
    const auto start = normalised ("fb");
    // Attached after the setup, so the setup's own change is not logged.
    GestureLog log (processor);

    // fb is linear over 0 to 1.1: a raw step of 1.1e-6 is a normalised step of 1e-6.
    for (const auto normalisedStep : { 0.0, 4.0e-7, -4.0e-7, 8.0e-7, -8.0e-7 })
        params ("{\"fb\": " + juce::String (1.1 * (0.5 + normalisedStep), 12) + "}");
    EXPECT_TRUE (log.events.isEmpty()) << log.events.joinIntoString ("; ").toStdString();
    EXPECT_EQ (normalised ("fb"), start);

    // 3e-6 normalised is raw 1.1 * 0.500003 = 0.5500033, above the threshold.
    params ("{\"fb\": " + juce::String (1.1 * (0.5 + 3.0e-6), 12) + "}");
    EXPECT_EQ (log.count ("set fb"), 1);
    EXPECT_GT (normalised ("fb"), 0.5f);
}

TEST_F (Bridge, APayloadOfTheCurrentValuesNotifiesNothingButIsTakenAsShown)
{
    GestureLog log (processor);
    // A marker no snapshot could produce. Its replacement shows the payload was stored even though
    // nothing was notified.
    Access::lastSentValues (*editor) = { 1.0f };

    // Each value here matches the processor's current state, so any mismatch would show up as a
    // logged set.
    params (R"({"time": 250, "fb": 0.13, "hp": 120, "lp": 6000, "res": 0, "drive": 0, "wob": 0.2, "mix": 0.4,
                "width": 1, "pan": 0, "duck": 0, "crazy": 0, "mode": "pp", "sat": true, "satType": "tape",
                "agc": true, "dryKill": false, "bypass": false, "sync": true, "div": "1/8"})");

    EXPECT_TRUE (log.events.isEmpty()) << log.events.joinIntoString ("; ").toStdString();
    EXPECT_EQ (Access::lastSentValues (*editor), snapshot());
}

TEST_F (Bridge, APayloadThatIsNoObjectChangesNothing)
{
    GestureLog log (processor);
    // Its survival proves the listener returned before storing anything.
    const std::vector<float> marker { 7.0f };

    // An array holding an object, a number, a JSON string containing object text, a boolean, null
    // and an empty array.
    for (const auto* json : { R"([{"fb": 0.9}])", "0.9", R"("{\"fb\": 0.9}")", "true", "null", "[]" })
    {
        Access::lastSentValues (*editor) = marker;
        params (json);
        EXPECT_EQ (Access::lastSentValues (*editor), marker) << json;
    }

    Access::lastSentValues (*editor) = marker;
    // An empty var, as if the page sent no payload at all.
    emit ("params", juce::var());
    EXPECT_EQ (Access::lastSentValues (*editor), marker);
    EXPECT_TRUE (log.events.isEmpty());
}

// The retaken snapshot also takes in what the host changed meanwhile: that value is then taken as
// shown, as the bridge has always done.
TEST_F (Bridge, APartialPayloadLeavesTheOtherParametersAndRetakesTheSnapshot)
{
    // Changed before the payload arrives, so the retaken snapshot holds mix at 0.9 and
    // lastSentValues must match it.
    hostSets ("mix", 0.9f);
    params (R"({"fb": 0.5})");
    EXPECT_FLOAT_EQ (raw ("fb"), 0.5f);
    EXPECT_FLOAT_EQ (raw ("mix"), 0.9f);
    EXPECT_EQ (Access::lastSentValues (*editor), snapshot());
}

// Properties take effect one by one, in the payload's order, each a gesture of its own.
TEST_F (Bridge, UntouchedChangesAreGesturesOfTheirOwnInPayloadOrder)
{
    // pingpong starts at 0 so that mode "pp" is a real change. time 250 matches the current value
    // and so appears nowhere in the log.
    hostSets ("pingpong", 0);
    GestureLog log (processor);

    params (R"({"mix": 0.5, "mode": "pp", "time": 250, "fb": 0.75})");

    // Each changed parameter gets its own begin, set and end, in payload order. pingpong's set is
    // normalised 1.0 and fb's is the normalised form of 0.75.
    const juce::StringArray expected { "begin mix", setEvent ("mix", 0.5f), "end mix", "begin pingpong", setEvent ("pingpong", 1.0f), "end pingpong", "begin fb", setEvent ("fb", parameter ("fb").convertTo0to1 (0.75f)), "end fb" };
    EXPECT_EQ (log.events, expected) << log.events.joinIntoString ("; ").toStdString();
}

TEST_F (Bridge, TouchSequencesOpenOneGesturePerParameter)
{
    GestureLog log (processor);
    // The first touch sends the current value back as a set inside the new gesture, as the
    // expected list shows.
    const auto fbOwn = normalised ("fb");

    touch ("fb", true);
    // A second touch on a key that is already touched opens no second gesture.
    touch ("fb", true);
    params (R"({"fb": 0.55})");
    touch ("fb", false);

    const juce::StringArray expected { "begin fb", setEvent ("fb", fbOwn), setEvent ("fb", parameter ("fb").convertTo0to1 (0.55f)), "end fb" };
    EXPECT_EQ (log.events, expected) << log.events.joinIntoString ("; ").toStdString();
    EXPECT_TRUE (Access::touchedParams (*editor).isEmpty());

    // "mode" holds the gesture on "pingpong"; the change inside needs none of its own.
    log.events.clear();
    // The touch key mode opens the gesture on the pingpong parameter.
    touch ("mode", true);
    EXPECT_EQ (Access::touchedParams (*editor), juce::StringArray { "pingpong" });
    params (R"({"mode": "normal"})");
    touch ("mode", false);
    const juce::StringArray modeExpected { "begin pingpong", setEvent ("pingpong", 1.0f), setEvent ("pingpong", 0.0f), "end pingpong" };
    EXPECT_EQ (log.events, modeExpected) << log.events.joinIntoString ("; ").toStdString();

    // Keys of no parameter, an end without a start, letter case of a key: nothing at all.
    log.events.clear();
    touch ("nonsense", true);
    touch ("Fb", true);
    // fb was already ended above, so this end has nothing to close.
    touch ("fb", false);
    touch ("", true);
    EXPECT_TRUE (log.events.isEmpty()) << log.events.joinIntoString ("; ").toStdString();
    EXPECT_TRUE (Access::touchedParams (*editor).isEmpty());

    // "on" missing reads as false: it ends the open gesture.
    touch ("time", true);
    emit ("touch", parse (R"({"key": "time"})"));
    EXPECT_EQ (log.count ("end time"), 1);
    EXPECT_TRUE (Access::touchedParams (*editor).isEmpty());
    EXPECT_TRUE (log.balanced());
}

TEST_F (Bridge, ClosingTheEditorEndsTheOpenGesturesInTouchOrder)
{
    GestureLog log (processor);
    touch ("fb", true);
    touch ("time", true);
    // Both changes land inside the gestures opened by touch, and the log is cleared so only what
    // closing does remains.
    params (R"({"fb": 0.9, "time": 900})");
    log.events.clear();

    // Destroying the editor ends fb and then time, the order they were touched in, and sends no
    // set.
    editor.reset();

    EXPECT_EQ (log.events, (juce::StringArray { "end fb", "end time" }));
    EXPECT_TRUE (log.balanced());
}

TEST_F (Bridge, SnapshotHoldsTheNormalisedValuesInHostOrderThenTheTempo)
{
    // Expected defaults in allIds order. fb, hp and lp are compared with their own getValue. div's
    // 2/7 is index 2 of 8 choices, because the div cases reach index 7.
    const float defaults[] = { 0.5f, normalised ("fb"), normalised ("hp"), normalised ("lp"), 0.3f, 0, 0.2f, 0.4f, 1, 0.5f, 0, 0, 1, 1, 0, 1, 0, 0, 1, 2.0f / 7.0f };
    auto values = snapshot();
    // 21 values: 20 parameters and the tempo last.
    ASSERT_EQ (values.size(), 21u);
    for (size_t i = 0; i < 20; ++i)
    {
        EXPECT_EQ (values[i], normalised (allIds[i])) << allIds[i];
        EXPECT_NEAR (values[i], defaults[i], 1.0e-6) << allIds[i];
    }
    // The tempo before the host has reported any.
    EXPECT_EQ (values[20], 120.0f);

    hostSets ("crazy", 0.7f);
    // satType raw 2 is the last of its three choices, so index 14 of the snapshot reads normalised
    // 1.0.
    hostSets ("satType", 2);
    processor.hostBpm = 98.5f;
    values = snapshot();
    EXPECT_FLOAT_EQ (values[10], 0.7f);
    EXPECT_EQ (values[14], 1.0f);
    EXPECT_EQ (values[20], 98.5f);
    EXPECT_EQ (Access::lastSentValues (*editor), std::vector<float> {}) << "taking a snapshot stores nothing";
}

// Payloads far from what the page sends still follow the conversion rules and move nothing else.
TEST_F (Bridge, HugeAndOddPayloadsFollowTheConversionRules)
{
    // One million characters of repeated text, a string that matches no choice.
    const auto big = juce::String::repeatedString ("pp", 500000);
    // A 100,000-digit number as a string. It lies beyond float range and clamps to time's maximum
    // 2000, or to its minimum 20 with a minus sign.
    const auto nines = juce::String::repeatedString ("9", 100000);
    juce::StringArray numbers, unknownKeys;
    for (int i = 0; i < 100000; ++i)
        numbers.add (juce::String (i));
    for (int i = 0; i < 20000; ++i)
        unknownKeys.add ("\"k" + juce::String (i) + "\": " + juce::String (i));
    // 200 nested arrays. As with bypass [], an array reads as on for sat whatever it holds.
    const auto nested = juce::String::repeatedString ("[", 200) + juce::String::repeatedString ("]", 200);

    // The fb array of 100,000 numbers converts to 0. The 20,000 unknown keys before mix are
    // skipped, and mix alone moves.
    const struct
    {
        juce::String payload;
        const char* id;
        float before, after;
    } cases[] = {
        { "{\"mode\": \"" + big + "\"}", "pingpong", 1, 0 },
        { "{\"satType\": \"" + big + "\"}", "satType", 2, 0 },
        { "{\"div\": \"" + big + "\"}", "div", 5, 5 },
        { "{\"time\": \"" + nines + "\"}", "time", 250, 2000 },
        { "{\"time\": \"-" + nines + "\"}", "time", 250, 20 },
        { "{\"fb\": [" + numbers.joinIntoString (",") + "]}", "fb", 0.5f, 0 },
        { "{\"sat\": " + nested + "}", "sat", 0, 1 },
        { "{" + unknownKeys.joinIntoString (",") + ", \"mix\": 0.75}", "mix", 0.4f, 0.75f },
    };

    for (const auto& c : cases)
        expectParams (c.payload, c.id, c.before, c.after);

    GestureLog log (processor);
    // A huge key, a key that is an array or an object, and a payload that is an array all touch
    // nothing.
    emit ("touch", parse ("{\"key\": \"" + big + "\", \"on\": true}"));
    emit ("touch", parse (R"({"key": ["fb"], "on": true})"));
    emit ("touch", parse (R"({"key": {"key": "fb"}, "on": true})"));
    emit ("touch", parse ("[" + numbers.joinIntoString (",") + "]"));
    EXPECT_TRUE (log.events.isEmpty());
    EXPECT_TRUE (Access::touchedParams (*editor).isEmpty());

    // on is converted like the other booleans: "yes" and [false] count as on, "0" and null as off.
    emit ("touch", parse (R"({"key": "fb", "on": "yes"})"));
    emit ("touch", parse (R"({"key": "time", "on": [false]})"));
    EXPECT_EQ (Access::touchedParams (*editor), (juce::StringArray { "fb", "time" }));
    emit ("touch", parse (R"({"key": "fb", "on": "0"})"));
    emit ("touch", parse (R"({"key": "time", "on": null})"));
    EXPECT_TRUE (Access::touchedParams (*editor).isEmpty());
    EXPECT_TRUE (log.balanced());
}
