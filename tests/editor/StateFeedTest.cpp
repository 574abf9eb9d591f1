/*
 * Tests the feed that keeps the web page in step with the processor. makeStatePayload turns values
 * read from the processor into the page's "state" object. makeMetersPayload packs levels,
 * transport and a thinned scope picture into "meters". snapshotsDiffer decides whether state must
 * be sent again, and feedPage ties these together on each tick. The Feed fixture drives feedPage
 * directly, with a Recorder catching emits in order, while the last test goes through a real
 * editor for the timer, the "ready" handshake and the page's own changes. The shared state is the
 * lastSent snapshot, where empty stands for a page that has just said "ready".
 */
#include "EditorTestAccess.h"

#include "editor/ParameterBridge.h"
#include "editor/StateFeed.h"
#include "engine/ParameterLayout.h"

#include <gtest/gtest.h>

#include <cmath>

using Access = TamselAudioProcessorEditorTestAccess;

namespace
{
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}

// What one tick sent, in order, with the payloads.
struct Recorder
{
    // Event name and payload of each emit, in order; the fixture clears it before every tick.
    std::vector<std::pair<juce::String, juce::var>> sent;

    StateFeed::Emitter emitter()
    {
        // Captures this, so the Recorder must outlive every call of the returned emitter; the
        // fixture holds it as a member for that reason.
        return [this] (const juce::Identifier& event, const juce::var& payload)
        { sent.emplace_back (event.toString(), payload); };
    }

    juce::String names() const
    {
        juce::StringArray n;
        for (const auto& [name, payload] : sent)
            n.add (name);
        return n.joinIntoString (",");
    }
};

struct Feed : testing::Test
{
    TamselAudioProcessor processor;
    // The snapshot feedPage compares against and replaces; it starts empty, as after "ready".
    std::vector<float> lastSent;
    Recorder recorder;

    // One tick of a ready page; returns the names of what it sent.
    juce::String tick()
    {
        recorder.sent.clear();
        StateFeed::feedPage (processor, lastSent, recorder.emitter());
        return recorder.names();
    }

    void hostSets (const juce::String& id, float rawValue)
    {
        auto* p = processor.apvts.getParameter (id);
        // setValueNotifyingHost takes a 0 to 1 value, so the raw value is converted through the
        // parameter's own range first.
        p->setValueNotifyingHost (p->convertTo0to1 (rawValue));
    }
};
} // namespace

TEST (StatePayload, CarriesEveryValueInThePagesTermsAndKeyOrder)
{
    TamselAudioProcessor processor;
    const auto state = StateFeed::makeStatePayload (StateFeed::readStateValues (processor));

    // The exact key order the page expects, including the derived texts and display settings after
    // the parameters.
    EXPECT_EQ (keysOf (state).joinIntoString (","),
               "time,fb,hp,lp,res,drive,wob,mix,width,pan,duck,crazy,mode,sat,satType,agc,dryKill,bypass,sync,div,bpm,version,tint,neg");

    // Numbers are the raw floats widened to doubles, never rounded to decimals.
    for (const auto* id : StateFeed::stateNumberIds)
    {
        EXPECT_TRUE (state[id].isDouble()) << id;
        EXPECT_EQ ((double) state[id], (double) rawParam (processor.apvts, id)) << id;
    }
    // 0.13f is the float nearest 0.13 and lies just below it. The payload carries that float
    // widened, not the decimal 0.13.
    EXPECT_LT ((double) state["fb"], 0.13);
    EXPECT_EQ ((double) state["fb"], (double) 0.13f);

    EXPECT_EQ (state["mode"].toString(), "pp");
    EXPECT_EQ (state["satType"].toString(), "tape");
    EXPECT_EQ (state["div"].toString(), "1/8");
    EXPECT_EQ (state["version"].toString(), "1.1.5");
    EXPECT_EQ ((double) state["bpm"], 120.0);
    EXPECT_EQ ((double) state["tint"], 0.0);
    for (const auto* key : { "sat", "agc", "sync" })
        EXPECT_TRUE ((bool) state[key]) << key;
    for (const auto* key : { "dryKill", "bypass", "neg" })
        EXPECT_FALSE ((bool) state[key]) << key;
    for (const auto* key : { "sat", "agc", "dryKill", "bypass", "sync", "neg" })
        EXPECT_TRUE (state[key].isBool()) << key;
}

TEST (StatePayload, TurnsRawValuesIntoTexts)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // From the rows: pingpong above 0.5 gives "pp" (0.5 stays "normal", 0.5001 gives "pp"), and
    // sat above 0.5 turns on (0.5 is off, 0.51 is on). satType and div are cut toward zero to an
    // index, so 2.9 is "fuzz" and 6.99 is "1/4D". An index outside the table (3, 8, -1, 1e30) or
    // NaN gives empty text.
    const struct
    {
        float pingpong, sat, satType, div;
        const char *mode, *satText, *divText;
        bool satOn;
    } cases[] = {
        { 1, 1, 0, 2, "pp", "tape", "1/8", true },
        { 0.5f, 0, 2, 7, "normal", "fuzz", "1/2", false },
        { 0.5001f, 0.5f, 1, 0, "pp", "tube", "1/16", false },
        { 0, 0.51f, 2.9f, 6.99f, "normal", "fuzz", "1/4D", true },
        { 0, 0, 3, 8, "normal", "", "", false },
        { 0, 0, -1, -1, "normal", "", "", false },
        { 0, 0, -0.5f, -0.5f, "normal", "tape", "1/16", false }, // cut toward zero: index 0
        { nan, nan, nan, nan, "normal", "", "", false },
        { 0, 0, 1e30f, 1e30f, "normal", "", "", false },
    };

    for (const auto& c : cases)
    {
        StateFeed::StateValues values;
        values.pingpong = c.pingpong;
        values.sat = c.sat;
        values.satType = c.satType;
        values.div = c.div;
        const auto state = StateFeed::makeStatePayload (values);
        EXPECT_EQ (state["mode"].toString(), c.mode) << c.pingpong;
        EXPECT_EQ ((bool) state["sat"], c.satOn) << c.sat;
        EXPECT_EQ (state["satType"].toString(), c.satText) << c.satType;
        EXPECT_EQ (state["div"].toString(), c.divText) << c.div;
    }
}

TEST (StatePayload, ReadsTheProcessorsCurrentValues)
{
    TamselAudioProcessor processor;
    const auto set = [&processor] (const char* id, float rawValue)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (rawValue));
    };
    set ("time", 2000);
    set ("duck", 0.25f);
    set ("crazy", 0.75f);
    set ("pingpong", 0);
    set ("satType", 2);
    set ("dryKill", 1);
    set ("sync", 0);
    // Index 4 must read back as "1/8D", alongside 2 for "1/8" and 7 for "1/2" in the cases above.
    set ("div", 4);
    // These are plain processor members, not parameters, and readStateValues must pick them up
    // too.
    processor.hostBpm = 98.5f;
    processor.uiTint = 3.0f;
    processor.uiNeg = true;

    const auto state = StateFeed::makeStatePayload (StateFeed::readStateValues (processor));
    EXPECT_EQ ((double) state["time"], 2000.0);
    EXPECT_EQ ((double) state["duck"], 0.25);
    EXPECT_EQ ((double) state["crazy"], 0.75);
    EXPECT_EQ (state["mode"].toString(), "normal");
    EXPECT_EQ (state["satType"].toString(), "fuzz");
    EXPECT_TRUE ((bool) state["dryKill"]);
    EXPECT_FALSE ((bool) state["sync"]);
    EXPECT_EQ (state["div"].toString(), "1/8D");
    EXPECT_EQ ((double) state["bpm"], 98.5);
    EXPECT_EQ ((double) state["tint"], 3.0);
    EXPECT_TRUE ((bool) state["neg"]);
}

TEST (MetersPayload, SendsLevelsTransportAndTheScopeOldestFirst)
{
    auto left = std::make_unique<StateFeed::ScopeRing>();
    auto right = std::make_unique<StateFeed::ScopeRing>();
    // Each slot holds its own index (plus 0.1 on the left, negated on the right), so a payload
    // entry shows which ring position it came from.
    for (size_t i = 0; i < left->size(); ++i)
    {
        (*left)[i] = (float) i + 0.1f;
        (*right)[i] = -(float) i;
    }

    StateFeed::MeterValues values;
    values.outputPeakL = 0.1f;
    values.outputPeakR = 0.7f;
    values.gainReductionDb = -3.5f;
    values.hostPlaying = true;
    values.hostTimeSeconds = 12.345678901234;
    values.hostBpm = 133.3f;

    // 1000 wraps in the middle of the picture, 0 starts at the ring's first slot and 1023 at its
    // last.
    for (const int writePos : { 1000, 0, 1023 })
    {
        const auto meters = StateFeed::makeMetersPayload (values, *left, *right, writePos);
        EXPECT_EQ (keysOf (meters).joinIntoString (","), "l,r,gr,playing,time,bpm,wl,wr");
        EXPECT_EQ ((double) meters["l"], (double) 0.1f);
        EXPECT_EQ ((double) meters["r"], (double) 0.7f);
        EXPECT_EQ ((double) meters["gr"], -3.5);
        EXPECT_TRUE (meters["playing"].isBool() && (bool) meters["playing"]);
        EXPECT_EQ ((double) meters["time"], 12.345678901234);
        EXPECT_EQ ((double) meters["bpm"], (double) 133.3f);

        const auto* wl = meters["wl"].getArray();
        const auto* wr = meters["wr"].getArray();
        ASSERT_TRUE (wl != nullptr && wr != nullptr);
        ASSERT_EQ (wl->size(), 256);
        ASSERT_EQ (wr->size(), 256);
        for (int k = 0; k < 256; ++k)
        {
            // The picture takes every fourth slot from writePos on, wrapping at 1024. With
            // writePos 1023, k = 1 reads slot 1027 % 1024 = 3, and k = 255 reads 2043 % 1024 =
            // 1019.
            const auto position = (writePos + 4 * k) % 1024;
            ASSERT_TRUE ((*wl)[k].isDouble());
            ASSERT_EQ ((double) (*wl)[k], (double) ((float) position + 0.1f)) << writePos << " " << k;
            ASSERT_EQ ((double) (*wr)[k], (double) -(float) position) << writePos << " " << k;
        }
    }

    // With 1000 the picture runs 1000, 1004, ..., 1020, then 0, 4, ..., 996.
    const auto meters = StateFeed::makeMetersPayload (values, *left, *right, 1000);
    EXPECT_EQ ((double) meters["wr"][5], -1020.0);
    EXPECT_EQ ((double) meters["wr"][6], 0.0);
    EXPECT_EQ ((double) meters["wr"][255], -996.0);
}

TEST (Snapshots, DifferWithoutTolerance)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> base (21, 0.5f);
    auto nudged = base;
    nudged[3] = std::nextafter (0.5f, 1.0f);
    auto withNaN = base;
    withNaN[20] = nan;
    const std::vector<float> zeros (21, 0.0f), negativeZeros (21, -0.0f);

    // The comparison is exact: one float step apart differs, and a different length or an empty
    // snapshot differs. +0 and -0 compare equal as == does, while NaN never equals itself, so a
    // snapshot holding NaN counts as changed on every comparison.
    EXPECT_FALSE (StateFeed::snapshotsDiffer (base, base));
    EXPECT_TRUE (StateFeed::snapshotsDiffer (base, nudged));
    EXPECT_TRUE (StateFeed::snapshotsDiffer (base, {}));
    EXPECT_TRUE (StateFeed::snapshotsDiffer (base, std::vector<float> (20, 0.5f)));
    EXPECT_FALSE (StateFeed::snapshotsDiffer (zeros, negativeZeros));
    EXPECT_TRUE (StateFeed::snapshotsDiffer (withNaN, withNaN));
}

TEST_F (Feed, SendsMetersEveryTickAndStateOnlyOnAChange)
{
    EXPECT_EQ (tick(), "meters,state") << "the first tick after \"ready\" (empty snapshot) sends a full state";
    // 120 matches the processor's starting host tempo, the same bpm the default state payload
    // carries.
    EXPECT_EQ (lastSent, ParameterBridge::snapshotParameters (processor, 120.0f));
    EXPECT_EQ (tick(), "meters");
    EXPECT_EQ (tick(), "meters");

    hostSets ("fb", 0.9f);
    EXPECT_EQ (tick(), "meters,state") << "host automation shows on the next tick, after the meters";
    // The state carries the raw parameter value, not the normalised one the host set.
    EXPECT_EQ ((double) recorder.sent[1].second["fb"], (double) rawParam (processor.apvts, "fb"));
    EXPECT_EQ (tick(), "meters");

    processor.hostBpm = 140.0f;
    EXPECT_EQ (tick(), "meters,state") << "a new host tempo alone";
    EXPECT_EQ ((double) recorder.sent[0].second["bpm"], 140.0);
    // Both payloads carry bpm, so the new tempo shows in the meters and in the state.
    EXPECT_EQ ((double) recorder.sent[1].second["bpm"], 140.0);

    processor.uiTint = 0.5f;
    processor.uiNeg = true;
    // Tint and neg are not part of the compared snapshot, so changing them alone triggers nothing.
    EXPECT_EQ (tick(), "meters") << "display settings travel with the next state only";
    hostSets ("mix", 0.1f);
    EXPECT_EQ (tick(), "meters,state");
    EXPECT_EQ ((double) recorder.sent[1].second["tint"], 0.5);
    EXPECT_TRUE ((bool) recorder.sent[1].second["neg"]);

    // Clearing the snapshot is what a fresh "ready" does, so the next tick resends everything.
    lastSent.clear();
    EXPECT_EQ (tick(), "meters,state") << "after another \"ready\", even with nothing changed";
}

TEST_F (Feed, PicturesTheRingsFromTheWriteIndexOn)
{
    for (size_t i = 0; i < 1024; ++i)
        processor.scopeL[i] = (float) i;
    // The picture must start at this slot, not at slot 0.
    processor.scopeWritePos = 1000;
    processor.outputPeakL = 0.25f;

    tick();
    const auto& meters = recorder.sent[0].second;
    EXPECT_EQ ((double) meters["wl"][0], 1000.0);
    EXPECT_EQ ((double) meters["wl"][5], 1020.0);
    EXPECT_EQ ((double) meters["wl"][6], 0.0);
    EXPECT_EQ ((double) meters["l"], 0.25);
    // The right ring is never written here, yet it still yields its full 256 points.
    EXPECT_EQ (meters["wr"].size(), 256);
}

// The editor wires the feed to its timer: nothing before "ready", nothing for a hidden page, and
// the page's own change is never sent back.
TEST (EditorFeed, TicksFeedOnlyAReadyShownPageAndNeverEchoThePagesChange)
{
    ignoreBrokenPipes();
    TamselAudioProcessor processor;
    TamselAudioProcessorEditor editor (processor);
    // Pairs of event identifier and callback. emit calls every listener registered under the given
    // name with the parsed JSON, as the page would.
    const auto listeners = Access::pageListeners (editor);
    const auto emit = [&listeners] (const char* name, const char* json)
    {
        for (const auto& [id, listener] : listeners)
            if (id.toString() == name)
                listener (juce::JSON::fromString (json));
    };

    // Neither a timer tick nor a forced feed may send anything while the page has not said
    // "ready".
    editor.timerCallback();
    Access::feedShownPage (editor);
    EXPECT_TRUE (Access::lastSentValues (editor).empty()) << "no feed before \"ready\"";

    emit ("ready", "{}");
    // After "ready" the timer still feeds nothing, because the page is not on screen in this test.
    editor.timerCallback();
    EXPECT_TRUE (Access::lastSentValues (editor).empty()) << "no feed for a page that is not on screen";

    // Runs the feed directly as for a shown page; the editor's snapshot then matches the
    // processor's current values.
    Access::feedShownPage (editor);
    const auto shown = ParameterBridge::snapshotParameters (processor, processor.hostBpm);
    EXPECT_EQ (Access::lastSentValues (editor), shown);

    // The page's own parameter change updates the editor's snapshot at once, before any tick.
    emit ("params", R"({"fb": 0.8, "mode": "normal"})");
    const auto afterPage = Access::lastSentValues (editor);
    EXPECT_NE (afterPage, shown);

    Recorder recorder;
    // Fed with the editor's updated snapshot, the next tick must send meters only, so the page's
    // change is never echoed back.
    StateFeed::feedPage (processor, Access::lastSentValues (editor), recorder.emitter());
    EXPECT_EQ (recorder.names(), "meters");
}
