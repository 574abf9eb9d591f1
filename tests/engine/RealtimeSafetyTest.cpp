/*
 * Replaces every global allocation and release function, and pthread_mutex_lock unless a sanitizer
 * owns it, with versions that count calls while a thread-local flag is set. Watch sets that flag
 * around a single processBlock call and clears it again. processWatched then asserts after each
 * call that both counters are still zero. The first test shows that the counters react at all; the
 * second runs several parameter sets through processBlock at three block sizes.
 */
#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// processBlock must not allocate, free or lock. This program replaces the global allocation
// functions and, where no sanitizer owns it, pthread_mutex_lock, and counts the calls made by the
// test thread while it is inside processBlock. The real-time sanitizer build (check-rtsan.sh)
// runs the same tests with processBlock marked nonblocking and catches any other blocking call.

namespace
{
// Thread-local, so allocations made on other threads never count, only those made by the test
// thread inside a Watch.
thread_local bool watching = false;
// Atomic because the replaced functions can run on any thread.
std::atomic<int> allocations { 0 };
std::atomic<int> locks { 0 };

void* allocate (std::size_t size)
{
    if (watching)
        ++allocations;
    // malloc(0) may return null; asking for one byte keeps a zero-size new from throwing
    // bad_alloc.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (watching)
        ++allocations;
    const auto a = (std::size_t) alignment;
    // aligned_alloc needs a size that is a multiple of the alignment, so it is rounded up: size 10
    // with alignment 16 gives (10+15)/16*16 = 16.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    // Releases share the allocation counter; deleting null is skipped because it frees nothing.
    if (watching && p != nullptr)
        ++allocations;
    std::free (p);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// The nothrow form reuses the throwing path and turns bad_alloc into a null result.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

#if defined(__has_feature)
    #if __has_feature(thread_sanitizer) || __has_feature(realtime_sanitizer)
        #define TAMSEL_SANITIZER_OWNS_LOCKS 1
    #endif
#endif
#if defined(__SANITIZE_THREAD__)
    #define TAMSEL_SANITIZER_OWNS_LOCKS 1
#endif

#ifndef TAMSEL_SANITIZER_OWNS_LOCKS
// Finds the next definition with RTLD_NEXT on the first call, caches it, counts the call when
// watching, and forwards to it.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static std::atomic<Lock> next { nullptr };

    auto real = next.load (std::memory_order_relaxed);
    if (real == nullptr)
    {
        real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        // Relaxed order is enough because every thread that races here stores the same pointer.
        next.store (real, std::memory_order_relaxed);
    }
    if (watching)
        ++locks;
    return real (mutex);
}
#endif

namespace
{
// Resetting both counters on entry judges each processBlock call on its own. The destructor stops
// counting before the asserts run, so their messages cannot add to the counts.
struct Watch
{
    Watch()
    {
        allocations = 0;
        locks = 0;
        watching = true;
    }
    ~Watch() { watching = false; }
};

void processWatched (EngineRig& rig, Stereo& audio, int blockSize)
{
    for (int start = 0; start < audio.size(); start += blockSize)
    {
        // The last block may be shorter: 20000 samples in blocks of 256 gives 78 full blocks and
        // one of 32.
        const int n = juce::jmin (blockSize, audio.size() - start);
        float* channels[] = { audio.l.data() + start, audio.r.data() + start };
        // The buffer and the MIDI buffer are built outside the Watch, so their construction is not
        // counted. The buffer refers to the audio in place, so each pass writes its output back
        // into it.
        juce::AudioBuffer<float> buffer (channels, 2, n);
        juce::MidiBuffer midi;
        {
            Watch watch;
            rig.processor.processBlock (buffer, midi);
        }
        ASSERT_EQ (allocations.load(), 0) << "allocation or release inside processBlock";
        ASSERT_EQ (locks.load(), 0) << "lock inside processBlock";
    }
}
} // namespace

// The counters see what they are meant to see; otherwise the test below would prove nothing.
TEST (RealtimeSafety, CountersSeeAllocationsAndLocks)
{
    juce::CriticalSection section;
    {
        Watch watch;
        static int* volatile escaped = nullptr; // keeps the compiler from eliding the pair
        escaped = new int (3);
        delete escaped;
        const juce::ScopedLock lock (section);
    }
    // Two calls: one new and one delete.
    EXPECT_EQ (allocations.load(), 2);
#ifndef TAMSEL_SANITIZER_OWNS_LOCKS
    // One call, from the ScopedLock on the critical section.
    EXPECT_EQ (locks.load(), 1);
#endif
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        bool mono;
    } cases[] = {
        { "defaults", {}, false },
        { "heavy", { { "satType", 2.0f }, { "drive", 1.0f }, { "wob", 1.0f }, { "duck", 1.0f }, { "fb", 1.1f }, { "res", 14.0f } }, false },
        { "tube, normal, free time", { { "satType", 1.0f }, { "pingpong", 0.0f }, { "sync", 0.0f }, { "time", 20.0f }, { "crazy", 1.0f } }, false },
        { "everything off, mono in", { { "sat", 0.0f }, { "agc", 0.0f }, { "dryKill", 1.0f }, { "bypass", 1.0f } }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        if (c.mono)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            ASSERT_TRUE (rig.processor.setBusesLayout (layout));
        }
        for (const auto& [id, value] : c.settings)
            rig.set (id, value);
        rig.usePlayHead();
        rig.playHead.report (133.0, true, 1.0);
        rig.prepare (48000.0, 256);

        juce::Random random (7);
        Stereo audio = Stereo::silence (20000);
        for (int i = 0; i < audio.size(); ++i)
        {
            audio.l[(size_t) i] = random.nextFloat() * 1.6f - 0.8f;
            // A NaN on the right channel every 3000 samples, starting at sample 5, shows that
            // non-finite input takes no allocating or locking path either.
            audio.r[(size_t) i] = i % 3000 == 5 ? std::numeric_limits<float>::quiet_NaN() : random.nextFloat() - 0.5f;
        }

        processWatched (rig, audio, 256);
        // A clear request, a stopped transport and two changed parameters come before the later
        // passes, so processBlock also meets these changes while it is watched.
        rig.processor.clearRequested = true;
        rig.playHead.report ({}, false);
        rig.set ("mix", 0.9f);
        rig.set ("fb", 0.3f);
        processWatched (rig, audio, 1);    // single samples
        // 4096 is far above the prepared 256, so such a block must be handled without growing any
        // buffer; growing one would count as an allocation.
        processWatched (rig, audio, 4096); // above the prepared size
    }
}
