/*
 * Maps the page's parameter messages onto the processor's parameters. readParamsProperty turns a
 * page key and value into a parameter id and plain value, and setParameterFromPage applies it
 * inside a one-off gesture unless setTouch has already opened one. touchedParams is the shared
 * record of open gestures, which setTouch fills and empties and endAllGestures closes.
 */
#include "editor/ParameterBridge.h"

#include "engine/ParameterLayout.h"

#include <cfloat>
#include <cmath>

namespace ParameterBridge
{
namespace
{
    // How a plain key's value is converted: as a number through double, or as a truth value that
    // becomes 1 or 0.
    enum class Reading
    {
        number,
        boolean
    };

    struct KeyRow
    {
        const char* key;
        Reading reading;
    };

    // The keys that carry their parameter's id and are read as a number or a truth value.
    constexpr KeyRow plainKeys[] = {
        { "time", Reading::number },
        { "fb", Reading::number },
        { "hp", Reading::number },
        { "lp", Reading::number },
        { "res", Reading::number },
        { "drive", Reading::number },
        { "wob", Reading::number },
        { "mix", Reading::number },
        { "width", Reading::number },
        { "pan", Reading::number },
        { "duck", Reading::number },
        { "crazy", Reading::number },
        { "sat", Reading::boolean },
        { "agc", Reading::boolean },
        { "dryKill", Reading::boolean },
        { "bypass", Reading::boolean },
        { "sync", Reading::boolean },
    };

    // A double beyond the float range has no float to narrow to; it ends at the range's end anyway.
    float narrow (double value)
    {
        // NaN is passed on unclamped, and 1e300 narrows to FLT_MAX instead of overflowing.
        if (std::isnan (value))
            return static_cast<float> (value);

        return static_cast<float> (juce::jlimit (static_cast<double> (-FLT_MAX), static_cast<double> (FLT_MAX), value));
    }

    const juce::StringArray& satTypes()
    {
        // Built on first use and kept, so a message does not rebuild the choice list.
        static const auto list = satTypeChoices();
        return list;
    }

    const juce::StringArray& divisions()
    {
        static const auto list = divisionChoices();
        return list;
    }
} // namespace

std::optional<Change> readParamsProperty (const juce::Identifier& key, const juce::var& value)
{
    const auto name = key.toString();

    // The page's "mode" drives the pingpong parameter: "pp" gives 1, and any other text gives 0.
    if (name == "mode")
        return Change { "pingpong", value.toString() == "pp" ? 1.0f : 0.0f };

    // Matched ignoring case; an unknown name gives index -1, which jmax turns into the first
    // choice, 0.
    if (name == "satType")
        return Change { "satType", static_cast<float> (juce::jmax (0, satTypes().indexOf (value.toString(), true))) };

    if (name == "div")
    {
        // Unlike satType, this match is case-sensitive, and an unknown division changes nothing.
        const auto index = divisions().indexOf (value.toString());
        if (index < 0)
            return std::nullopt;

        return Change { "div", static_cast<float> (index) };
    }

    for (const auto& row : plainKeys)
    {
        if (name == row.key)
        {
            if (row.reading == Reading::boolean)
                return Change { name, static_cast<bool> (value) ? 1.0f : 0.0f };

            return Change { name, narrow (static_cast<double> (value)) };
        }
    }

    return std::nullopt;
}

void setParameterFromPage (juce::AudioProcessorValueTreeState& apvts,
                           const juce::StringArray& touchedParams,
                           const juce::String& id,
                           float value)
{
    auto* parameter = apvts.getParameter (id);
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    // A range of 0 to 10 with step 1 turns 3.4 into 3, which is then sent as 0.3.
    const auto target = range.convertTo0to1 (range.snapToLegalValue (value));

    // Written as "not greater" so that a value that is not a number changes nothing either.
    if (! (std::abs (parameter->getValue() - target) > 1.0e-6f))
        return;

    // Inside a gesture opened by setTouch, only the value is sent; otherwise the change gets its
    // own begin and end.
    if (touchedParams.contains (id))
    {
        parameter->setValueNotifyingHost (target);
        return;
    }

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (target);
    parameter->endChangeGesture();
}

void setTouch (juce::AudioProcessorValueTreeState& apvts, juce::StringArray& touchedParams, const juce::String& key, bool on)
{
    // The page touches the mode by "mode", the same key that readParamsProperty maps to pingpong.
    const auto id = key == "mode" ? juce::String ("pingpong") : key;

    auto* parameter = apvts.getParameter (id);
    if (parameter == nullptr)
        return;

    const auto touched = touchedParams.contains (id);

    // A repeated touch on or off for the same id does nothing, so each begin keeps exactly one
    // end.
    if (on && ! touched)
    {
        touchedParams.add (id);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->getValue());
    }
    else if (! on && touched)
    {
        touchedParams.removeString (id);
        parameter->endChangeGesture();
    }
}

void endAllGestures (juce::AudioProcessorValueTreeState& apvts, juce::StringArray& touchedParams)
{
    // An id with no parameter is skipped, and the list is emptied either way.
    for (const auto& id : touchedParams)
        if (auto* parameter = apvts.getParameter (id))
            parameter->endChangeGesture();

    touchedParams.clear();
}

std::vector<float> snapshotParameters (const juce::AudioProcessor& processor, float hostBpm)
{
    const auto& parameters = processor.getParameters();

    std::vector<float> snapshot;
    snapshot.reserve (static_cast<size_t> (parameters.size()) + 1);

    for (const auto* parameter : parameters)
        snapshot.push_back (parameter->getValue());

    // The tempo goes after the parameters, so the vector holds one value more than there are
    // parameters.
    snapshot.push_back (hostBpm);
    return snapshot;
}
} // namespace ParameterBridge
