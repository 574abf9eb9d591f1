#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <string>

// A small HTTP/1.1 server on 127.0.0.1 (a port the system picks) that answers one request per
// connection from a handler, so fetch tests talk to a real server without leaving the machine.
class LoopbackServer : private juce::Thread
{
public:
    struct Reply
    {
        juce::String head;      // status line and headers, without the blank line
        std::string body;       // sent as given
        bool silent = false;    // accept the request, then never answer
        int lingerMs = 0;       // keep the connection open this long after the reply
        int bytesPerSecond = 0; // send the body at about this rate (0: at once)

        static Reply withBody (const juce::String& status, const juce::String& contentType, const void* data, size_t size);
        static Reply json (const juce::String& text);
        static Reply redirect (const juce::String& location);
        static Reply neverAnswer();
    };

    using Handler = std::function<Reply (const juce::String& path)>;

    explicit LoopbackServer (Handler handlerToUse);
    ~LoopbackServer() override;

    juce::String url (const juce::String& path) const;
    int getRequestCount() const noexcept { return requests.load(); }

    // True once a client gave up on a silent reply and closed its connection.
    bool waitForAbandonedRequest (int timeoutMs) { return abandoned.wait (timeoutMs); }

private:
    void run() override;
    void serve (juce::StreamingSocket& connection);
    bool send (juce::StreamingSocket& connection, const char* data, size_t size);

    Handler handler;
    juce::StreamingSocket listener;
    std::atomic<int> requests { 0 };
    juce::WaitableEvent abandoned;
};
