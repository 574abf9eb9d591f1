#include "common/LoopbackServer.h"

#include <csignal>

LoopbackServer::Reply LoopbackServer::Reply::withBody (const juce::String& status, const juce::String& contentType, const void* data, size_t size)
{
    Reply reply;
    reply.head << "HTTP/1.1 " << status << "\r\nContent-Type: " << contentType << "\r\nContent-Length: " << (juce::int64) size;
    reply.body.assign (static_cast<const char*> (data), size);
    return reply;
}

LoopbackServer::Reply LoopbackServer::Reply::json (const juce::String& text)
{
    // The length is the UTF-8 byte count, so a body with non-ASCII text still gets a matching
    // Content-Length.
    return withBody ("200 OK", "application/json", text.toRawUTF8(), text.getNumBytesAsUTF8());
}

LoopbackServer::Reply LoopbackServer::Reply::redirect (const juce::String& location)
{
    Reply reply;
    reply.head << "HTTP/1.1 302 Found\r\nLocation: " << location << "\r\nContent-Length: 0";
    return reply;
}

LoopbackServer::Reply LoopbackServer::Reply::neverAnswer()
{
    Reply reply;
    reply.silent = true;
    return reply;
}

LoopbackServer::LoopbackServer (Handler handlerToUse)
    : juce::Thread ("loopback server")
    , handler (std::move (handlerToUse))
{
    // A client may hang up while a reply is still being sent; the write then fails instead of
    // ending the program.
    std::signal (SIGPIPE, SIG_IGN);

    // Port 0 lets the system pick a free port; if listening fails, the thread never starts and no
    // request is served.
    if (listener.createListener (0, "127.0.0.1"))
        startThread();
}

LoopbackServer::~LoopbackServer()
{
    stopThread (10000);
    listener.close();
}

juce::String LoopbackServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path;
}

void LoopbackServer::run()
{
    while (! threadShouldExit())
    {
        // The 20 ms poll keeps the exit flag checked often, so stopThread does not wait on an idle
        // accept.
        if (listener.waitUntilReady (true, 20) != 1)
            continue;

        if (std::unique_ptr<juce::StreamingSocket> connection { listener.waitForNextConnection() })
            serve (*connection);
    }
}

void LoopbackServer::serve (juce::StreamingSocket& connection)
{
    juce::MemoryOutputStream request;
    char buffer[4096];

    while (! request.toString().contains ("\r\n\r\n"))
    {
        // Two seconds without data from the client drops the connection without a reply.
        if (threadShouldExit() || connection.waitUntilReady (true, 2000) != 1)
            return;

        const auto bytes = connection.read (buffer, (int) sizeof (buffer), false);

        if (bytes <= 0)
            return;

        request.write (buffer, (size_t) bytes);
    }

    ++requests;
    // For "GET /feed HTTP/1.1" the path is the text between the first two spaces: "/feed".
    const auto path = request.toString().fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
    const auto reply = handler (path);

    if (reply.silent)
    {
        // hold the connection open until the client closes it
        while (! threadShouldExit())
        {
            const auto ready = connection.waitUntilReady (true, 20);

            // An error, or a readable socket whose read gives no bytes, means the client closed,
            // which is what waitForAbandonedRequest waits for.
            if (ready < 0 || (ready == 1 && connection.read (buffer, (int) sizeof (buffer), false) <= 0))
            {
                abandoned.signal();
                return;
            }
        }

        return;
    }

    const auto head = reply.head.toStdString() + "\r\nConnection: close\r\n\r\n";

    if (! send (connection, head.data(), head.size()))
        return;

    if (reply.bytesPerSecond <= 0)
    {
        if (! send (connection, reply.body.data(), reply.body.size()))
            return;
    }
    else
    {
        // At 1000 bytes per second this sends 100-byte chunks every 100 ms; jmax keeps a chunk at
        // least 1 byte when the rate is under 10.
        const auto chunk = (size_t) juce::jmax (1, reply.bytesPerSecond / 10);

        for (size_t sent = 0; sent < reply.body.size(); sent += chunk)
        {
            if (! send (connection, reply.body.data() + sent, juce::jmin (chunk, reply.body.size() - sent)))
                return;

            wait (100);
        }
    }

    if (reply.lingerMs > 0)
        wait (reply.lingerMs);
}

bool LoopbackServer::send (juce::StreamingSocket& connection, const char* data, size_t size)
{
    for (size_t sent = 0; sent < size;)
    {
        if (threadShouldExit())
            return false;

        // A write may send only part of the data, so the loop resumes from the offset it reached.
        const auto written = connection.write (data + sent, (int) (size - sent));

        if (written <= 0)
            return false;

        sent += (size_t) written;
    }

    return true;
}
