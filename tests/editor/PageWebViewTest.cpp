#include "editor/PageWebView.h"

#include <gtest/gtest.h>

// The web view allows only the page itself: the resource provider's root, also with a fragment
// (a reload is the same address). Everything else is away from the page, however close.
TEST (PageWebView, AllowsOnlyThePageItself)
{
    const auto root = juce::WebBrowserComponent::getResourceProviderRoot();
    ASSERT_TRUE (root.endsWith ("/"));
    const auto withoutSlash = root.dropLastCharacters (1);

    const struct
    {
        juce::String url;
        bool allowed;
    } cases[] = {
        { root, true },
        { root + "#", true },
        { root + "#presets", true },
        { root + "index.html", false },
        { root + "?reload=1", false },
        { root + "sub/", false },
        { withoutSlash, false },
        { withoutSlash + ".evil.example/", false },
        { withoutSlash + ":8080/", false },
        { "about:blank", false },
        { "file:///home/user/dropped.txt", false },
        { "https://example.invalid/", false },
        { "data:text/plain,error", false },
        { "", false },
        { "#" + root, false },
        { root.toUpperCase(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PageWebView::isPageAddress (c.url), c.allowed) << c.url;
}
