#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

// The editor's web view. It shows the page and nothing else: every navigation away from the page
// is refused, whatever starts it (a link, a dropped file, a history step from a menu, a key or a
// script, a script's change of location). It also tells the editor when the process that shows
// the page has ended.
class PageWebView : public juce::WebBrowserComponent
{
public:
    using juce::WebBrowserComponent::WebBrowserComponent;

    // Whether the address is the page itself: the resource provider's root, with or without a
    // fragment. A reload of the page is allowed, every other address is not.
    static bool isPageAddress (const juce::String& url);

    // Runs on the message thread once the web view's process has ended; from then on the web
    // view shows nothing.
    std::function<void()> onProcessEnded;

    // How many navigations it has refused so far.
    int getRefusedNavigations() const noexcept { return refusedNavigations; }

    bool pageAboutToLoad (const juce::String& newURL) override;
    void browserProcessEnded() override;

private:
    int refusedNavigations = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageWebView)
};
