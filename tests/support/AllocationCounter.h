#pragma once
// Watches the heap of a test program by replacing its global allocation
// functions: include this header in one source file of the program only.
// Allocations and frees are counted while `everyThread` is set, or on a
// thread while its `thisThread` is; the largest block asked for then is kept.
// A file that defines LN_KEEP_SYSTEM_ALLOCATOR first (where a sanitizer owns
// the allocation functions) gets the counters alone, which then stay at zero.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace allocationcounter
{

inline std::atomic<bool> everyThread{false};
inline thread_local bool thisThread = false;
inline std::atomic<long> allocations{0};
inline std::atomic<long> frees{0};
inline std::atomic<std::size_t> largestBlock{0};

inline void Reset()
{
  allocations = 0;
  frees = 0;
  largestBlock = 0;
}

inline bool Counting()
{
  return thisThread || everyThread.load(std::memory_order_relaxed);
}

inline void NoteAllocation(std::size_t size)
{
  if (!Counting())
    return;
  allocations.fetch_add(1, std::memory_order_relaxed);
  std::size_t largest = largestBlock.load(std::memory_order_relaxed);
  while (size > largest && !largestBlock.compare_exchange_weak(largest, size, std::memory_order_relaxed))
  {
  }
}

inline void NoteFree(void* p)
{
  if (p != nullptr && Counting())
    frees.fetch_add(1, std::memory_order_relaxed);
}

inline void* Allocate(std::size_t size)
{
  NoteAllocation(size);
  if (void* p = std::malloc(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}

inline void* AllocateAligned(std::size_t size, std::align_val_t align)
{
  NoteAllocation(size);
  const auto alignment = static_cast<std::size_t>(align);
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
#if defined(_WIN32)
  if (void* p = _aligned_malloc(rounded == 0 ? alignment : rounded, alignment))
    return p;
#else
  if (void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded))
    return p;
#endif
  throw std::bad_alloc();
}

inline void Free(void* p)
{
  NoteFree(p);
  std::free(p);
}

inline void FreeAligned(void* p)
{
  NoteFree(p);
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}

} // namespace allocationcounter

#ifndef LN_KEEP_SYSTEM_ALLOCATOR
// The replaced operators pair malloc with free themselves; GCC cannot see
// that through inlining and would warn at every delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
  return allocationcounter::Allocate(size);
}
void* operator new[](std::size_t size)
{
  return allocationcounter::Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  try
  {
    return allocationcounter::Allocate(size);
  }
  catch (...)
  {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
  return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t align)
{
  return allocationcounter::AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align)
{
  return allocationcounter::AllocateAligned(size, align);
}
void operator delete(void* p) noexcept
{
  allocationcounter::Free(p);
}
void operator delete[](void* p) noexcept
{
  allocationcounter::Free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
  allocationcounter::Free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
  allocationcounter::Free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
  allocationcounter::FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
  allocationcounter::FreeAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
  allocationcounter::FreeAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
  allocationcounter::FreeAligned(p);
}
#endif
