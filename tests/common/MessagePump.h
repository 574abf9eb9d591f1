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

// Runs the message loop until done() holds or timeoutMs has passed; returns done().
inline bool dispatchMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    return done();
}
