/*
 * Tests the callback that serves the embedded page to the browser component. serveResource must
 * answer with the page bytes as text/html for "", "/", "index.html" and "/index.html" only, and
 * return a fresh copy each time. The editor must register that same behaviour.
 */
#include "page/ResourceProvider.h"
#include "EditorTestAccess.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

namespace
{
bool isThePage (const std::optional<juce::WebBrowserComponent::Resource>& resource)
{
    // True only for a text/html answer whose bytes match the embedded page exactly.
    if (! resource.has_value() || resource->mimeType != "text/html")
        return false;

    const auto* page = reinterpret_cast<const std::byte*> (BinaryData::index_html);
    return resource->data == std::vector<std::byte> (page, page + BinaryData::index_htmlSize);
}
} // namespace

TEST (ResourceProvider, ServesThePageForTheRootAndIndexHtmlOnly)
{
    const struct
    {
        const char* path;
        bool served;
    } cases[] = {
        { "/", true },
        { "/index.html", true },
        { "", true },
        { "index.html", true }, // no slash at all: nothing follows one
        { "/INDEX.HTML", false },
        { "/index.htm", false },
        { "/index.html?x=1", false },
        { "/?x=1", false },
        { "/sub/index.html", false },
        { "//index.html", false },
        { "/index.html/", false },
        { "/favicon.ico", false },
        { "/index.html ", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isThePage (serveResource (c.path)), c.served) << "path \"" << c.path << "\"";

    // A refused path must produce no resource at all, not some other answer.
    for (const auto& c : cases)
        if (! c.served)
        {
            EXPECT_FALSE (serveResource (c.path).has_value()) << "path \"" << c.path << "\"";
        }
}

TEST (ResourceProvider, EveryAnswerOwnsItsOwnCopy)
{
    auto first = serveResource ("/");
    const auto second = serveResource ("/index.html");
    ASSERT_TRUE (first.has_value() && second.has_value());
    // Separate buffers show that each call copies the page.
    EXPECT_NE (first->data.data(), second->data.data());

    // Changing one answer must not show in a later one; index 3 assumes the page has at least four
    // bytes.
    first->data[3] = std::byte { 'X' };
    EXPECT_TRUE (isThePage (serveResource ("/")));
}

TEST (ResourceProvider, IsWhatTheEditorRegisters)
{
    ignoreBrokenPipes();
    TamselAudioProcessor processor;
    TamselAudioProcessorEditor editor (processor);

    // Takes the callback the editor built and calls it the way the browser would.
    const auto provider = TamselAudioProcessorEditorTestAccess::resourceProvider (editor);
    ASSERT_NE (provider, nullptr);
    EXPECT_TRUE (isThePage (provider ("/")));
    EXPECT_FALSE (provider ("/other.js").has_value());
}
