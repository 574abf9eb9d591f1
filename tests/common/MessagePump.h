#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce::detail
{
// The framework's own step of its dispatch loop; the shipped code is built without modal loops,
// so MessageManager::runDispatchLoopUntil is not there to call.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

// Delivers every message already posted to the message thread (the caller's thread).
inline void dispatchPendingMessages()
{
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// How long a test waits for something it expects before it calls it a hang: far beyond anything a
// busy machine takes, so that only a fault reaches it.
constexpr int hangGuardMs = 60000;

// Runs the message loop until done() holds or timeoutMs has passed; returns done(). Also runs the
// loop for a while when done() never holds, to let anything wrongly posted arrive.
inline bool dispatchMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    return done();
}

// Runs the message loop until done() holds; returns false only when the hang guard ran out.
inline bool waitUntil (const std::function<bool()>& done)
{
    return dispatchMessagesUntil (done, hangGuardMs);
}
