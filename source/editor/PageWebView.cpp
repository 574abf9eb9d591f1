/*
 * Keeps the web view on its page and reports its process ending.
 */
#include "editor/PageWebView.h"

bool PageWebView::isPageAddress (const juce::String& url)
{
    // Dropping the fragment lets the page's own anchors through, while any query or other path is
    // refused.
    return url.upToFirstOccurrenceOf ("#", false, false) == getResourceProviderRoot();
}

bool PageWebView::pageAboutToLoad (const juce::String& newURL)
{
    if (isPageAddress (newURL))
        return true;

    ++refusedNavigations;
    return false;
}

void PageWebView::browserProcessEnded()
{
    if (onProcessEnded != nullptr)
        onProcessEnded();
}
