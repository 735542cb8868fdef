#include "ThreadAllocations.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

// A sanitizer's runtime brings its own allocator, which must see every
// allocation and every free: the program then keeps the sanitizer's malloc
// and operator new and counts through the runtime's allocation hook instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OMBRIN_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OMBRIN_SANITIZER_ALLOCATOR 1
#endif
#endif

#if OMBRIN_SANITIZER_ALLOCATOR
// Part of every sanitizer runtime (GCC installs no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#else
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
#endif

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

std::atomic<size_t> watchedBytes { 0 }; // 0: no size watched
std::atomic<long> watchedAllocations { 0 };

void count(size_t bytes)
{
    if (counting)
        ++allocations;
    if (bytes != 0 && bytes == watchedBytes.load(std::memory_order_relaxed))
        watchedAllocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace thread_allocations
{
Scope::Scope() noexcept : start(allocations) { counting = true; }
Scope::~Scope() { counting = false; }
long Scope::count() const noexcept { return allocations - start; }

SizeWatch::SizeWatch(size_t bytes) noexcept
{
    watchedAllocations.store(0);
    watchedBytes.store(bytes);
}
SizeWatch::~SizeWatch() { watchedBytes.store(0); }
long SizeWatch::count() const noexcept { return watchedAllocations.load(); }
} // namespace thread_allocations

#if OMBRIN_SANITIZER_ALLOCATOR
namespace
{
// Called by the runtime for every block it hands out (malloc, calloc,
// realloc, the aligned forms and operator new, in the program and in a
// plug-in it loads); it must not allocate.
void onAllocation(const volatile void*, size_t size) { count(size); }
void onFree(const volatile void*) {}

// Installed before main runs, so before any count is asked for.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree);
} // namespace
#else
namespace
{
void* allocate(size_t size)
{
    count(size);
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(size_t size, std::align_val_t align)
{
    count(size);
    void* p = nullptr;
    if (posix_memalign(&p, std::max(sizeof(void*), (size_t) align), size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}
} // namespace

// JUCE's buffers allocate with malloc/calloc/realloc, so those are counted too;
// they forward to glibc's own allocator, which free() still matches.
extern "C" void* malloc(size_t size)
{
    count(size);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size)
{
    count(n * size);
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size)
{
    count(size);
    return __libc_realloc(p, size);
}

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { count(size); return __libc_malloc(size == 0 ? 1 : size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { count(size); return __libc_malloc(size == 0 ? 1 : size); }
void* operator new(size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
#endif
