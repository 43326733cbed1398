#pragma once
// The song the page sends for playback: an immutable event list sorted by beat.

#include "core/SongImage.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// A plain record (no member initialisers): the decoder writes every field of
// every event it keeps, and a million-event song is not zeroed first.
struct SongEvent
{
  double beat;
  uint8_t status;
  uint8_t data1; // 0..127
  uint8_t data2; // 0..127
};

// Storage that leaves new elements default-initialised, so sizing the event
// list before the decoder fills it costs no pass over memory.
template <class T>
struct UninitializedAllocator : std::allocator<T>
{
  template <class U>
  struct rebind
  {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept
  {
  }
  template <class U>
  void construct(U* p) noexcept
  {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args)
  {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Created on the UI or state thread; read-only from then on, so the audio thread
// may read it without locks once it has taken it over by pointer exchange.
struct Song
{
  // Sorted by beat, equal beats in payload order.
  std::vector<SongEvent, UninitializedAllocator<SongEvent>> events;
  double length = 0.0;      // beats; loop length and end of playback
  std::vector<uint8_t> raw; // the whole image as received, trailing bytes included

  // Index of the first event whose beat is not below `beat` (binary search;
  // allocation-free, safe on the audio thread).
  size_t FirstEventAtOrAfter(double beat) const;
};

// Checks and decodes a song image (core/SongImage.h).
// Returns nothing when the image is rejected; has no side effects. Never call
// on the audio thread: it allocates and sorts.
std::unique_ptr<Song> DecodeSong(const uint8_t* data, int32_t size);
