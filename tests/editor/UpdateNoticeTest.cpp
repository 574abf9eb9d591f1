#include "EditorTestAccess.h"
#include "common/ChildProcesses.h"
#include "common/FreshHome.h"
#include "common/LoopbackServer.h"
#include "common/MessagePump.h"
#include "common/Product.h"

#include "common/TrustedLinks.h"

#include <gtest/gtest.h>

using Access = TamselAudioProcessorEditorTestAccess;

namespace
{
const juce::String trustedUrl = juce::String ("https://") + makerHost + "/tamsel-delay";

struct EditorUpdateNotice : FreshHome
{
    static void SetUpTestSuite() { ignoreBrokenPipes(); }

    TamselAudioProcessor processor;

    static void writeCacheAttributes (std::initializer_list<std::pair<const char*, juce::String>> attributes)
    {
        juce::XmlElement updates ("updates");
        for (const auto& [name, value] : attributes)
            updates.setAttribute (name, value);
        UpdateCheck::writeUpdatesXml (updates, productName);
    }

    static juce::String now() { return juce::String (juce::Time::currentTimeMillis()); }

    static void emit (TamselAudioProcessorEditor& editor, const char* name, const juce::var& payload)
    {
        for (const auto& [id, listener] : Access::pageListeners (editor))
            if (id.toString() == name)
                listener (payload);
    }

    // The held notice as "key=value" lines in the order of its properties; "" when none is held.
    static juce::String held (TamselAudioProcessorEditor& editor)
    {
        const auto& notice = Access::pendingUpdate (editor);
        if (notice.isVoid())
            return {};

        juce::StringArray lines;
        if (auto* object = notice.getDynamicObject())
            for (const auto& property : object->getProperties())
                lines.add (property.name.toString() + "=" + property.value.toString());
        return lines.joinIntoString ("\n");
    }
};

// A stand-in xdg-open in the folder, a shell script with the given body, first on PATH while
// this lives.
struct StandInOpener
{
    StandInOpener (const juce::File& folder, const juce::String& body)
    {
        const auto opener = folder.getChildFile ("xdg-open");
        written = folder.createDirectory() && opener.replaceWithText ("#!/bin/sh\n" + body, false, false, "\n") && opener.setExecutePermission (true);
        setenv ("PATH", (folder.getFullPathName() + ":" + path).toRawUTF8(), 1);
    }

    ~StandInOpener() { setenv ("PATH", path.toRawUTF8(), 1); }

    const juce::String path { std::getenv ("PATH") };
    bool written = false;
};

juce::String notice (const juce::String& version, const juce::String& url, const juce::String& notes)
{
    return "name=Tamsel Delay\nversion=" + version + "\nurl=" + url + "\nnotes=" + notes;
}
} // namespace

TEST_F (EditorUpdateNotice, TheEditorHoldsTheCachedNoticeUntilThePageIsReady)
{
    {
        writeCacheAttributes ({ { "lastCheck", now() }, { "latest", "1.2.0" }, { "url", trustedUrl }, { "notes", "Better echoes." } });
        const auto cache = cacheText();

        TamselAudioProcessorEditor editor (processor);
        EXPECT_EQ (held (editor), notice ("1.2.0", trustedUrl, "Better echoes."));
        EXPECT_FALSE (Access::pageReady (editor));
        EXPECT_EQ (cacheText(), cache) << "a check within twelve hours starts nothing";

        emit (editor, "ready", juce::JSON::parse ("{}"));
        EXPECT_EQ (held (editor), notice ("1.2.0", trustedUrl, "Better echoes.")) << "kept for the next ready";
    }

    // The cache's own rules decide; a dismissed or an untrusted release is not held.
    for (const auto& [attribute, value] : { std::pair { "dismissed", juce::String ("1.2.0") },
                                            std::pair { "url", juce::String ("https://evil.example/") } })
    {
        writeCacheAttributes ({ { "lastCheck", now() }, { "latest", "1.2.0" }, { "url", trustedUrl } });
        const auto updates = UpdateCheck::loadUpdatesXml (productName);
        updates->setAttribute (attribute, value);
        UpdateCheck::writeUpdatesXml (*updates, productName);

        TamselAudioProcessorEditor editor (processor);
        EXPECT_TRUE (Access::pendingUpdate (editor).isVoid()) << attribute;
    }
}

TEST_F (EditorUpdateNotice, BuildingAnEditorStartsADueCheckAndRecordsItsTime)
{
    const auto before = juce::Time::currentTimeMillis();
    {
        TamselAudioProcessorEditor editor (processor); // no cache file at all: due
        EXPECT_TRUE (Access::pendingUpdate (editor).isVoid());
    }
    const auto after = juce::Time::currentTimeMillis();

    const auto lastCheck = cached ("lastCheck").getLargeIntValue();
    EXPECT_GE (lastCheck, before);
    EXPECT_LE (lastCheck, after);

    // the next editor within twelve hours leaves the file alone
    const auto cache = cacheText();
    TamselAudioProcessorEditor second (processor);
    EXPECT_EQ (cacheText(), cache);
}

TEST_F (EditorUpdateNotice, TheUpdatePayloadCarriesTheReleaseAsItIsAndEachNoticeReplacesTheLast)
{
    writeCacheAttributes ({ { "lastCheck", now() } });
    TamselAudioProcessorEditor editor (processor);
    EXPECT_TRUE (Access::pendingUpdate (editor).isVoid());

    // no trimming and no checks: the checker has validated what it hands over
    const UpdateCheck::Info padded { " 1.2.0 ", trustedUrl + "?a=<b>&c='d'", "  \"Quoted\"\nsecond line " };
    Access::postUpdateNotice (editor, padded);
    EXPECT_EQ (held (editor), notice (padded.version, padded.url, padded.notes));
    const auto* first = Access::pendingUpdate (editor).getDynamicObject();

    emit (editor, "ready", juce::JSON::parse ("{}"));
    Access::postUpdateNotice (editor, { "1.3", trustedUrl, "" });
    EXPECT_EQ (held (editor), notice ("1.3", trustedUrl, ""));
    EXPECT_NE (Access::pendingUpdate (editor).getDynamicObject(), first) << "a new object, not an edited one";
    EXPECT_TRUE (Access::pendingUpdate (editor)["notes"].isString());
}

TEST_F (EditorUpdateNotice, TheCallbackPostsWhileTheEditorLivesAndDoesNothingAfterwards)
{
    writeCacheAttributes ({ { "lastCheck", now() } });
    auto editor = std::make_unique<TamselAudioProcessorEditor> (processor);
    const auto callback = Access::onUpdateAvailable (*editor);
    const auto copy = callback; // the checker's worker holds copies of its own

    callback ({ "1.2.0", trustedUrl, "n" });
    EXPECT_EQ (held (*editor), notice ("1.2.0", trustedUrl, "n"));

    editor.reset();
    copy ({ "1.3", trustedUrl, "n" }); // reaches a safe pointer that reads null
    callback ({ "1.4", trustedUrl, "n" });
}

// The check outlives the editor that started it: the answer is still cached and its delivery is
// dropped, and the next editor shows the release from the cache.
TEST_F (EditorUpdateNotice, AnEditorClosedWhileTheFetchRunsLeavesTheCacheWrittenAndNoCrash)
{
    writeCacheAttributes ({ { "lastCheck", now() } });

    juce::WaitableEvent editorClosed;
    LoopbackServer server ([&] (const juce::String&)
                           {
                               editorClosed.wait (hangGuardMs);
                               return LoopbackServer::Reply::json (R"({"version": "1.2.0", "url": ")" + trustedUrl + R"(", "notes": "Fetched."})"); });

    auto editor = std::make_unique<TamselAudioProcessorEditor> (processor);
    auto deliveries = std::make_shared<std::atomic<int>> (0);
    auto callback = [deliveries, editorsCallback = Access::onUpdateAvailable (*editor)] (UpdateCheck::Info info)
    {
        ++*deliveries;
        editorsCallback (std::move (info));
    };

    // the editor's own check was not due; this one is, and goes to the loopback server
    writeCacheAttributes ({});
    UpdateCheck::checkAsync (processor.updateWorkers.get(), productVersion, callback, server.url ("/updates/tamsel-delay.json"));
    ASSERT_TRUE (waitUntil ([&]
                            { return server.getRequestCount() == 1; }));

    editor.reset();
    editorClosed.signal();

    ASSERT_TRUE (waitUntil ([&]
                            { return deliveries->load() == 1; }));
    EXPECT_EQ (cached ("latest"), "1.2.0");
    EXPECT_EQ (cached ("url"), trustedUrl);
    EXPECT_EQ (cached ("notes"), "Fetched.");

    TamselAudioProcessorEditor next (processor);
    EXPECT_EQ (held (next), notice ("1.2.0", trustedUrl, "Fetched."));
}

TEST_F (EditorUpdateNotice, DismissingWritesTheVersionIntoTheCacheAndKeepsEverythingElse)
{
    const auto parse = [] (const char* json)
    { return juce::JSON::parse (juce::String (json)); };

    struct Case
    {
        juce::var payload;
        juce::String dismissed;
    };

    const Case cases[] = {
        { parse (R"({"version": "1.2.0"})"), "1.2.0" },
        { parse (R"({"version": " 1.2.0 "})"), " 1.2.0 " }, // as the page sent it
        { parse (R"({"version": 7})"), "7" },
        { parse (R"({"version": null})"), "" },
        { parse ("{}"), "" },
        { parse (R"(["1.2.0"])"), "" },
        { juce::var ("1.2.0"), "" },
        { juce::var(), "" },
        { parse (R"({"version": "<\"&'>"})"), "<\"&'>" },
        { parse (R"({"version": "\u0001\t\r\n\u001f\uffff \u00e9"})"), juce::CharPointer_UTF8 ("\x01\t\r\n\x1f\xef\xbf\xbf \xc3\xa9") },
    };

    writeCacheAttributes ({ { "lastCheck", now() }, { "latest", "1.2.0" }, { "url", trustedUrl }, { "notes", "n" } });
    ASSERT_TRUE (cacheFile().replaceWithText (cacheText().replace ("<updates ", "<updates hand=\"edited\" ")));
    ASSERT_EQ (cached ("hand"), "edited");

    TamselAudioProcessorEditor editor (processor);
    const auto* held = Access::pendingUpdate (editor).getDynamicObject();
    ASSERT_NE (held, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::JSON::toString (c.payload, true));
        emit (editor, "updateDismiss", c.payload);

        EXPECT_EQ (cached ("dismissed"), c.dismissed);
        EXPECT_TRUE (UpdateCheck::loadUpdatesXml (productName)->hasAttribute ("dismissed"));
        for (const auto& [name, value] : { std::pair { "latest", juce::String ("1.2.0") },
                                           std::pair { "url", trustedUrl },
                                           std::pair { "notes", juce::String ("n") },
                                           std::pair { "hand", juce::String ("edited") } })
            EXPECT_EQ (cached (name), value) << name;
        EXPECT_EQ (Access::pendingUpdate (editor).getDynamicObject(), held) << "the held notice stays";
    }

    // the next editor announces the dismissed version no more, until the dismissal is ended
    emit (editor, "updateDismiss", parse (R"({"version": "1.2.0"})"));
    {
        TamselAudioProcessorEditor next (processor);
        EXPECT_TRUE (Access::pendingUpdate (next).isVoid());
    }

    emit (editor, "updateDismiss", parse ("{}"));
    TamselAudioProcessorEditor again (processor);
    EXPECT_EQ (Access::pendingUpdate (again)["version"].toString(), "1.2.0");
}

// On Linux a link goes to xdg-open as its one argument and never through a shell. A stand-in
// xdg-open on PATH records what it was given. An update cache whose address would run a command
// in a shell shows no notice, and opening that address, as "Download" would, starts nothing.
TEST_F (EditorUpdateNotice, ALinkReachesTheOpenerExactlyAndNeverRunsACommand)
{
    const auto record = home.getChildFile ("opened.txt");
    const auto pwned = home.getChildFile ("pwned");
    const auto part = home.getChildFile ("opened.part").getFullPathName();
    const StandInOpener opener (home.getChildFile ("bin"),
                                "{ echo \"$#\"; printf '%s\\n' \"$@\"; } > \"" + part + "\"\nmv \"" + part + "\" \"" + record.getFullPathName() + "\"\n");
    ASSERT_TRUE (opener.written);

    const juce::String host (makerHost);
    const auto hostile = "https://" + host + "/dl/$(touch${IFS}" + pwned.getFullPathName() + ")";
    const auto backticks = "https://" + host + "/dl/`touch${IFS}" + pwned.getFullPathName() + "`";
    const auto valid = "https://" + host + "/dl?a=1&b=(2);c!*,+%41";

    writeCacheAttributes ({ { "lastCheck", now() }, { "latest", "9.9.9" }, { "url", hostile } });
    TamselAudioProcessorEditor editor (processor);
    EXPECT_EQ (held (editor), "") << "no notice, so no Download to click";

    const auto openUrl = [&editor] (const juce::String& url)
    {
        juce::DynamicObject::Ptr payload (new juce::DynamicObject());
        payload->setProperty ("url", url);
        emit (editor, "openUrl", juce::var (payload.get()));
    };

    openUrl (hostile);
    openUrl (backticks);
    openUrl (valid);

    // A hang guard only: the stand-in runs as a process of its own.
    for (const auto end = juce::Time::getMillisecondCounterHiRes() + 20000.0; ! record.existsAsFile() && juce::Time::getMillisecondCounterHiRes() < end;)
        juce::Thread::sleep (10);

    EXPECT_EQ (record.loadFileAsString(), "1\n" + valid + "\n");
    EXPECT_FALSE (pwned.exists());
}

// Every opened link starts the desktop's opener; once the openers have done their work, none of
// them is left behind as a zombie child of the host, and none is a child of it at all (it may run
// as long as the browser it starts).
TEST_F (EditorUpdateNotice, OpeningTenLinksLeavesNoZombie)
{
    const auto opened = home.getChildFile ("opened");
    ASSERT_TRUE (opened.createDirectory());
    const auto to = opened.getFullPathName();
    const StandInOpener opener (home.getChildFile ("bin"), "printf '%s\\n' \"$1\" > \"" + to + "/.$$\"\nmv \"" + to + "/.$$\" \"" + to + "/$$\"\n");
    ASSERT_TRUE (opener.written);

    const auto childrenBefore = childProcesses();
    TamselAudioProcessorEditor editor (processor);

    juce::StringArray links;
    for (int i = 0; i < 10; ++i)
    {
        links.add (trustedUrl + "/" + juce::String (i));
        juce::DynamicObject::Ptr payload (new juce::DynamicObject());
        payload->setProperty ("url", links[i]);
        emit (editor, "openUrl", juce::var (payload.get()));
    }

    // A hang guard only: each opener runs as a process of its own.
    const auto openedLinks = [&opened]
    {
        juce::StringArray seen;
        for (const auto& entry : juce::RangedDirectoryIterator (opened, false, "[0-9]*"))
            seen.add (entry.getFile().loadFileAsString().trim());
        seen.sort (false);
        return seen;
    };
    for (const auto end = juce::Time::getMillisecondCounterHiRes() + 20000.0; openedLinks().size() < 10 && juce::Time::getMillisecondCounterHiRes() < end;)
        juce::Thread::sleep (10);

    auto expected = links;
    expected.sort (false);
    EXPECT_EQ (openedLinks(), expected);

    juce::StringArray left;
    for (const auto& child : childProcesses())
        if (! childrenBefore.contains (child) && (child.contains (" Z ") || child.endsWith (" xdg-open")))
            left.add (child);
    EXPECT_TRUE (left.isEmpty()) << left.joinIntoString ("; ");
}
