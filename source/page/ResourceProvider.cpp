#include "page/ResourceProvider.h"

#include "BinaryData.h"

std::optional<juce::WebBrowserComponent::Resource> serveResource (const juce::String& path)
{
    // The comparison is exact: a query, another letter case or a second slash finds nothing.
    const auto name = path.fromFirstOccurrenceOf ("/", false, false);

    if (name.isNotEmpty() && name != "index.html")
        return std::nullopt;

    // Every answer owns a fresh copy: the web view may hold on to it after the call. The page is
    // pure ASCII, so it reads the same whatever character set the web view assumes.
    const auto* page = reinterpret_cast<const std::byte*> (BinaryData::index_html);
    return juce::WebBrowserComponent::Resource { std::vector<std::byte> (page, page + BinaryData::index_htmlSize), "text/html" };
}
