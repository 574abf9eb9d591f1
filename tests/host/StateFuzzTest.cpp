#include "PluginHost.h"

#include "common/OutsideText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <string>

// A damaged project must never take the host down. The host keeps our state as its own block:
// binary XML "VST3PluginState" whose "IComponent" text is the plug-in's chunk in base64. The
// chunk is what the VST3 wrapper writes: our state block, then the wrapper's private-data trailer
//     [8 zero bytes] [private data] [its size, 8 bytes] ["JUCEPrivateData"]
// This fuzz damages the chunk where a half-written or bit-rotted project damages it (cut short,
// bytes flipped, our length field or the trailer's size field changed, garbage appended) or where
// a crafted project would (a document type, deep nesting), and sometimes the host's block around
// it, loads the result through the host interface and processes a block of audio after every load.

namespace
{
constexpr const char* trailerIdentifier = "JUCEPrivateData";
constexpr int identifierSize = 15;
constexpr int trailerSizeField = 8;

// A load that loops over a damaged count runs for minutes: a hang to the user. A sound load takes
// well under a millisecond, and a machine running many builds preempts the test for tens of
// milliseconds now and then; the guard on the clock lies far beyond both, so only a hang trips it.
constexpr double loadHangGuardMs = PluginHost::stateLoadHangGuardMs;

constexpr int blockSize = 64;

struct HostBlock
{
    std::unique_ptr<juce::XmlElement> xml;

    explicit HostBlock (const juce::MemoryBlock& block)
        : xml (juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
    {
    }

    juce::MemoryBlock chunk() const
    {
        juce::MemoryBlock bytes;
        if (xml != nullptr)
            if (auto* component = xml->getChildByName ("IComponent"))
                bytes.fromBase64Encoding (component->getAllSubText());
        return bytes;
    }

    juce::MemoryBlock withChunk (const juce::MemoryBlock& chunkBytes) const
    {
        juce::XmlElement copy (*xml);
        auto* component = copy.getChildByName ("IComponent");
        component->deleteAllChildElements();
        component->addTextElement (chunkBytes.toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (copy, block);
        return block;
    }
};

class Damage
{
public:
    explicit Damage (juce::int64 seed)
        : random (seed)
    {
    }

    // One to three kinds of damage to the chunk, then, now and then, damage to the host's block.
    juce::MemoryBlock damage (const HostBlock& host, const juce::MemoryBlock& chunk, int privateDataSize)
    {
        auto bytes = chunk;
        for (int n = 1 + random.nextInt (3); --n >= 0;)
            damageChunk (bytes, privateDataSize);

        auto block = host.withChunk (bytes);
        if (random.nextInt (8) == 0)
            damageAnywhere (block);
        return block;
    }

private:
    juce::Random random;

    void damageChunk (juce::MemoryBlock& bytes, int privateDataSize)
    {
        const auto size = (int) bytes.getSize();
        const auto trailerEnd = size - identifierSize;
        const auto privateEnd = trailerEnd - trailerSizeField;

        switch (random.nextInt (10))
        {
            case 0: // cut short
                bytes.setSize ((size_t) random.nextInt (juce::jmax (1, size)));
                break;

            case 1: // bit rot anywhere
                flipBytes (bytes, 0, size);
                break;

            case 2: // our own length field
                if (size >= 8)
                    writeInt32 (bytes, 4, pick<juce::int32> ({ random.nextInt(), 0, -1, std::numeric_limits<juce::int32>::min(), std::numeric_limits<juce::int32>::max(), size, size - 8, nudged (readInt32 (bytes, 4)) }));
                break;

            case 3: // the trailer's size field
                if (privateEnd >= 0)
                {
                    const auto s = (juce::uint64) size;
                    const auto fits = s - (juce::uint64) (identifierSize + 2 * trailerSizeField); // the largest that fits
                    writeUInt64 (bytes, privateEnd, pick<juce::uint64> ({ (juce::uint64) random.nextInt64(), ~(juce::uint64) 0, (juce::uint64) 1 << 63, s, fits, fits + 1, fits + 2, fits - 1, 0, (juce::uint64) privateDataSize + (juce::uint64) random.nextInt ({ -8, 9 }), (juce::uint64) random.nextInt (size + 64) }));
                }
                break;

            case 4: // the private data itself
                if (privateEnd - privateDataSize >= 0)
                    flipBytes (bytes, privateEnd - privateDataSize, privateEnd);
                break;

            case 5: // garbage appended, sometimes ending like a trailer
                appendRandom (bytes, 1 + random.nextInt (4096));
                if (random.nextBool())
                    appendTrailer (bytes);
                break;

            case 6: // an unrelated block of the right shape or none
                bytes.setSize (0);
                if (random.nextBool())
                    bytes.append ("VC2!", 4);
                appendRandom (bytes, random.nextInt (2048));
                if (random.nextBool())
                    appendTrailer (bytes);
                break;

            case 8: // a document type in front of our root, its entity used inside
            {
                static const char* const documentTypes[] = {
                    "<!DOCTYPE TamselDelay [<!ENTITY a \"x&a;\">]>",
                    "<!DOCTYPE TamselDelay [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>",
                    "<!DOCTYPE TamselDelay [<!ENTITY a \"<TamselDelay>&a;</TamselDelay>\">]>",
                    "<!DOCTYPE TamselDelay [<!ENTITY a SYSTEM \"/dev/zero\">]>",
                    "<!DOCTYPE TamselDelay SYSTEM \"/dev/zero\">",
                };
                editOurText (bytes, [this] (std::string& text)
                             {
                                 const auto root = text.find ("<TamselDelay");
                                 const auto rootEnd = text.find ('>', root);
                                 if (root == std::string::npos || rootEnd == std::string::npos)
                                     return;
                                 text.insert (rootEnd + 1, "&a;");
                                 text.insert (root, documentTypes[random.nextInt (5)]); });
                break;
            }

            case 9: // our root's children nested deep, closed or not
            {
                const auto depth = (size_t) pick ({ 65, 200, 5000, 50000 });
                const bool closed = random.nextBool();
                editOurText (bytes, [&] (std::string& text)
                             {
                                 const auto root = text.find ("<TamselDelay");
                                 const auto rootEnd = text.find ('>', root);
                                 const auto close = text.rfind ("</");
                                 if (root == std::string::npos || rootEnd == std::string::npos || close == std::string::npos || close < rootEnd)
                                     return;
                                 std::string opening, closing;
                                 for (size_t i = 0; i < depth; ++i)
                                     opening += "<x>";
                                 if (closed)
                                     for (size_t i = 0; i < depth; ++i)
                                         closing += "</x>";
                                 text.insert (close, closing);
                                 text.insert (rootEnd + 1, opening); });
                break;
            }

            default: // our text cut inside the block, the trailer kept
            {
                const auto stateEnd = privateEnd - privateDataSize - trailerSizeField;
                if (stateEnd > 8)
                    bytes.removeSection ((size_t) random.nextInt ({ 8, stateEnd }), (size_t) random.nextInt ({ 1, 64 }));
                break;
            }
        }
    }

    // Rewrites our text (when our length field still fits the chunk) and its length field,
    // keeping what follows our block.
    template <typename Edit>
    static void editOurText (juce::MemoryBlock& bytes, Edit&& edit)
    {
        const auto size = (int) bytes.getSize();
        const auto length = size >= 8 ? readInt32 (bytes, 4) : -1;
        if (length <= 0 || length > size - 9)
            return;

        std::string text (static_cast<const char*> (bytes.getData()) + 8, (size_t) length);
        edit (text);

        juce::MemoryBlock edited;
        edited.append (bytes.getData(), 4);
        const auto newLength = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size());
        edited.append (&newLength, 4);
        edited.append (text.data(), text.size());
        edited.append (juce::addBytesToPointer (bytes.getData(), 8 + length), (size_t) (size - 8 - length));
        bytes = std::move (edited);
    }

    void damageAnywhere (juce::MemoryBlock& block)
    {
        const auto size = (int) block.getSize();
        switch (random.nextInt (3))
        {
            case 0:
                block.setSize ((size_t) random.nextInt (size));
                break;
            case 1:
                flipBytes (block, 0, size);
                break;
            default:
                appendRandom (block, 1 + random.nextInt (512));
                break;
        }
    }

    void flipBytes (juce::MemoryBlock& bytes, int begin, int end)
    {
        if (end <= begin)
            return;
        for (int n = 1 + random.nextInt (8); --n >= 0;)
        {
            auto& byte = bytes[(size_t) random.nextInt ({ begin, end })];
            byte = random.nextBool() ? (char) (byte ^ (1 << random.nextInt (8))) : (char) random.nextInt (256);
        }
    }

    void appendRandom (juce::MemoryBlock& bytes, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto byte = (char) random.nextInt (256);
            bytes.append (&byte, 1);
        }
    }

    void appendTrailer (juce::MemoryBlock& bytes)
    {
        juce::uint64 size = pick<juce::uint64> ({ (juce::uint64) random.nextInt64(), (juce::uint64) random.nextInt ((int) bytes.getSize() + 64), 0 });
        size = juce::ByteOrder::swapIfBigEndian (size);
        bytes.append (&size, sizeof (size));
        bytes.append (trailerIdentifier, (size_t) identifierSize);
    }

    template <typename T>
    T pick (std::initializer_list<T> choices)
    {
        return *(choices.begin() + random.nextInt ((int) choices.size()));
    }

    // A length a little off, wrapping around as the field itself would: an earlier damage may
    // already have left it at either end of its range.
    juce::int32 nudged (juce::int32 value)
    {
        return (juce::int32) ((juce::uint32) value + (juce::uint32) random.nextInt ({ -16, 17 }));
    }

    static juce::int32 readInt32 (const juce::MemoryBlock& bytes, int offset)
    {
        return (juce::int32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (bytes.getData(), offset));
    }

    static void writeInt32 (juce::MemoryBlock& bytes, int offset, juce::int32 value)
    {
        const auto v = juce::ByteOrder::swapIfBigEndian ((juce::uint32) value);
        bytes.copyFrom (&v, offset, sizeof (v));
    }

    static void writeUInt64 (juce::MemoryBlock& bytes, int offset, juce::uint64 value)
    {
        const auto v = juce::ByteOrder::swapIfBigEndian (value);
        bytes.copyFrom (&v, offset, sizeof (v));
    }
};

// Size of the private data in an undamaged chunk, read from its trailer.
int privateDataSizeOf (const juce::MemoryBlock& chunk)
{
    const auto size = (int) chunk.getSize();
    if (size < identifierSize + 2 * trailerSizeField
        || std::memcmp (juce::addBytesToPointer (chunk.getData(), size - identifierSize), trailerIdentifier, (size_t) identifierSize) != 0)
        return -1;
    juce::uint64 value;
    std::memcpy (&value, juce::addBytesToPointer (chunk.getData(), size - identifierSize - trailerSizeField), sizeof (value));
    return (int) juce::ByteOrder::swapIfBigEndian (value);
}

// The framework's host decodes the base64 text after a length prefix that it trusts: a damaged
// prefix makes the host itself throw std::bad_alloc before the plug-in sees anything. And its XML
// parser reads past the end of text that stops inside a UTF-8 sequence, so a host built on it
// would fail on such a block of its own before asking the plug-in. Such blocks test the host,
// not the plug-in, and are left out.
bool hostCanDecode (const juce::MemoryBlock& block)
{
    const auto size = (int) block.getSize();
    if (size > 8)
    {
        const auto* text = static_cast<const char*> (block.getData()) + 8;
        const auto length = juce::jmin (size - 8, (int) juce::ByteOrder::littleEndianInt (text - 4));
        if (length > 0 && ! isValidUtf8 (text, (size_t) length))
            return false;
    }

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
    {
        try
        {
            for (auto* child : xml->getChildIterator())
            {
                juce::MemoryBlock bytes;
                bytes.fromBase64Encoding (child->getAllSubText());
            }
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }
    return true;
}

struct Outcome
{
    int cases = 0, refusedByHost = 0;
    double slowestLoadMs = 0.0, seconds = 0.0;
};

// Milliseconds on the clock that a state load takes.
double timedLoad (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    plugin.setStateInformation (block.getData(), (int) block.getSize());
    return juce::Time::getMillisecondCounterHiRes() - start;
}

// Moves the twenty parameters away from their defaults, so that a restore proves something, and
// returns the host's block.
juce::MemoryBlock saveAwayFromDefaults (juce::AudioPluginInstance& plugin)
{
    const auto& parameters = plugin.getParameters();
    for (int i = 0; i < 20; ++i)
        parameters[i]->setValueNotifyingHost (std::fmod (0.3f + 0.37f * (float) i, 1.0f));
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

// Loads each damaged block, processes a block of loud noise after it and checks the output;
// every so often, and at the end, the undamaged block must restore exactly.
void runFuzz (juce::int64 seed, int numCases, Outcome& outcome)
{
    auto plugin = PluginHost::load (48000.0, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, blockSize);

    const auto valid = saveAwayFromDefaults (*plugin);
    const HostBlock host (valid);
    ASSERT_NE (host.xml, nullptr);
    const auto chunk = host.chunk();
    const auto privateDataSize = privateDataSizeOf (chunk);
    ASSERT_GT (privateDataSize, 0) << "the wrapper writes its trailer after our state";
    ASSERT_LT (privateDataSize + identifierSize + 2 * trailerSizeField, (int) chunk.getSize());

    const auto expectValidRestore = [&] (int atCase)
    {
        plugin->setStateInformation (valid.getData(), (int) valid.getSize());
        juce::MemoryBlock again;
        plugin->getStateInformation (again);
        EXPECT_EQ (again, valid) << "undamaged state after case " << atCase;
        return again == valid;
    };

    Damage damage (seed);
    juce::Random noise (seed ^ 0x5eed);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int n = 0; outcome.cases < numCases; ++n)
    {
        const auto block = damage.damage (host, chunk, privateDataSize);
        if (! hostCanDecode (block))
        {
            ++outcome.refusedByHost;
            continue;
        }

        const auto loadMs = timedLoad (*plugin, block);
        outcome.slowestLoadMs = juce::jmax (outcome.slowestLoadMs, loadMs);
        ASSERT_LT (loadMs, loadHangGuardMs) << "case " << n << " of seed " << seed;

        const auto bad = PluginHost::badSampleAfterNoise (*plugin, buffer, noise);
        ASSERT_FALSE (bad.has_value()) << *bad << " after case " << n << " of seed " << seed;

        if (++outcome.cases % 5000 == 0 && ! expectValidRestore (n))
            return;
    }

    expectValidRestore (numCases);
    outcome.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

class StateFuzz : public testing::TestWithParam<int>
{
};
} // namespace

// The damage that took the host down before the framework was patched: a trailer size that does
// not fit (the wrapper read through a wild pointer) and a damaged count in the wrapper's private
// data (its reader looped for minutes). Our own state in front of it is intact, so each of them
// must restore every parameter, without hanging.
TEST (HostState, DamagedTrailersLoadQuicklyAndKeepOurState)
{
    auto source = PluginHost::load (48000.0, blockSize);
    ASSERT_NE (source, nullptr);
    const auto valid = saveAwayFromDefaults (*source);
    const HostBlock host (valid);
    const auto chunk = host.chunk();
    const auto size = chunk.getSize();
    const auto privateDataSize = privateDataSizeOf (chunk);
    ASSERT_GT (privateDataSize, 17);
    const auto sizeField = size - identifierSize - trailerSizeField;
    const auto privateData = sizeField - (size_t) privateDataSize;
    ASSERT_EQ (std::memcmp (juce::addBytesToPointer (chunk.getData(), privateData), trailerIdentifier, 16), 0) << "a tree named like the trailer";
    ASSERT_EQ (chunk[privateData + 16], 1) << "its property count in one byte";

    auto reference = PluginHost::load (48000.0, blockSize);
    ASSERT_NE (reference, nullptr);
    reference->setStateInformation (valid.getData(), (int) valid.getSize());

    const struct
    {
        const char* name;
        size_t offset;
        std::vector<juce::uint8> bytes;
    } cases[] = {
        { "trailer size 2^64 - 1", sizeField, { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff } },
        { "trailer size one byte too large", sizeField, { (juce::uint8) (sizeField - 7), (juce::uint8) ((sizeField - 7) >> 8), 0, 0, 0, 0, 0, 0 } },
        { "private property count of four bytes", privateData + 16, { 0x04 } },
    };

    for (const auto& c : cases)
    {
        auto damaged = chunk;
        damaged.copyFrom (c.bytes.data(), (int) c.offset, c.bytes.size());
        const auto block = host.withChunk (damaged);

        auto plugin = PluginHost::load (48000.0, blockSize);
        ASSERT_NE (plugin, nullptr);
        EXPECT_LT (timedLoad (*plugin, block), loadHangGuardMs) << c.name;
        for (int i = 0; i < 20; ++i)
            EXPECT_NEAR (plugin->getParameters()[i]->getValue(), reference->getParameters()[i]->getValue(), 1.0e-6f) << c.name << ", host index " << i;
    }
}

// Four shards of 25,000 cases, each its own test so that CTest runs them side by side.
TEST_P (StateFuzz, DamagedBlocksNeverCrashHangOrCorruptTheOutput)
{
    Outcome outcome;
    runFuzz (GetParam(), 25000, outcome);
    std::cout << "NOTE state fuzz seed " << GetParam() << ": " << outcome.cases << " cases (" << outcome.refusedByHost
              << " more refused by the host itself) in "
              << juce::String (outcome.seconds, 1) << " s, slowest load "
              << juce::String (outcome.slowestLoadMs, 2) << " ms" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Host, StateFuzz, testing::Values (11, 22, 33, 44));
