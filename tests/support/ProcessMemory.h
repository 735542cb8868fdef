#pragma once

// The memory this process has taken, and a limit on its address space for a
// case that could otherwise take the machine's memory: an allocation beyond the
// limit fails as it would on a machine without the memory.
#include <cstdio>

#include <malloc.h>

#include <sys/resource.h>
#include <unistd.h>

// AddressSanitizer and ThreadSanitizer reserve terabytes of address space up
// front: under them no limit is set, and a case runs unlimited.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OMBRIN_SANITIZER_RESERVES_ADDRESS_SPACE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OMBRIN_SANITIZER_RESERVES_ADDRESS_SPACE 1
#endif
#endif

namespace ombrin_test_memory
{
// The address space this process has now, in bytes; 0 if it can't be read.
inline long addressSpaceBytes()
{
    long pages = 0;
    if (auto* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

// The largest resident set this process has had so far, in bytes.
inline long peakResidentBytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

// The bytes allocated with malloc (and new) and not yet freed: those in the
// main thread's arena, where the cases allocate, and every block the allocator
// mapped on its own. Unlike the address space, it does not grow when a thread
// starts or the allocator reserves an arena. The sanitizers' allocators do not
// report to it.
inline long heapBytesInUse()
{
    const auto info = mallinfo2();
    return (long) (info.uordblks + info.hblkhd);
}

// Limits this process's address space to the given number of bytes for the
// object's lifetime (except under the sanitizers above).
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(long bytes)
    {
#ifndef OMBRIN_SANITIZER_RESERVES_ADDRESS_SPACE
        if (getrlimit(RLIMIT_AS, &saved) != 0)
            return;
        rlimit limited = saved;
        limited.rlim_cur = (rlim_t) bytes;
        active = setrlimit(RLIMIT_AS, &limited) == 0;
#else
        (void) bytes;
#endif
    }

    ~AddressSpaceLimit()
    {
        if (active)
            setrlimit(RLIMIT_AS, &saved);
    }

    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

    // Whether a limit can be set in this build.
#ifndef OMBRIN_SANITIZER_RESERVES_ADDRESS_SPACE
    static constexpr bool available = true;
#else
    static constexpr bool available = false;
#endif

    // False under the sanitizers, or if the limit could not be set.
    bool isActive() const { return active; }

private:
    rlimit saved {};
    bool active = false;
};
} // namespace ombrin_test_memory
