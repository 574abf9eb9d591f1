#include "page/ResourceProvider.h"

#include "BinaryData.h"

std::optional<juce::WebBrowserComponent::Resource> serveResource (const juce::String& path)
{
    // The comparison is exact: a query, another letter case or a second slash finds nothing.
    const auto name = path.fromFirstOccurrenceOf ("/", false, false);

    if (name.isNotEmpty() && name != "index.html")
        return std::nullopt;

    // The framework's Linux web view answers with an empty character set, which makes WebKit
    // ignore the page's own charset declaration and read its UTF-8 text as windows-1252. A
    // byte-order mark outranks every other signal, so the page is read as UTF-8 everywhere.
    std::vector<std::byte> data { std::byte { 0xef }, std::byte { 0xbb }, std::byte { 0xbf } };

    // Every answer owns a fresh copy: the web view may hold on to it after the call.
    const auto* page = reinterpret_cast<const std::byte*> (BinaryData::index_html);
    data.insert (data.end(), page, page + BinaryData::index_htmlSize);

    return juce::WebBrowserComponent::Resource { std::move (data), "text/html" };
}
