#pragma once
// Fixed-capacity single-producer single-consumer ring. Push runs on the
// producer thread only, pop and peek on the consumer thread only; each index is
// published (release) after the entry it covers has been written or copied.
// A push onto a full ring drops the entry. Neither side allocates or locks.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

template <typename T, size_t Capacity>
class SpscRing
{
  static_assert(Capacity > 0);
  static constexpr uint64_t kSlots = Capacity + 1;

public:
  static constexpr size_t capacity = Capacity;

  // Producer thread. False when the ring is full (the entry is dropped).
  bool Push(const T& entry)
  {
    const uint64_t write = writeIndex.load(std::memory_order_relaxed);
    const uint64_t next = (write + 1) % kSlots;
    if (next == readIndex.load(std::memory_order_acquire))
      return false;
    slots[write] = entry;
    writeIndex.store(next, std::memory_order_release);
    return true;
  }

  // Consumer thread. False when the ring is empty.
  bool Pop(T& entry)
  {
    const uint64_t read = readIndex.load(std::memory_order_relaxed);
    if (read == writeIndex.load(std::memory_order_acquire))
      return false;
    entry = slots[read];
    readIndex.store((read + 1) % kSlots, std::memory_order_release);
    return true;
  }

  // Consumer thread. Copies the oldest entry and leaves it in the ring; false
  // when the ring is empty.
  bool Peek(T& entry) const
  {
    const uint64_t read = readIndex.load(std::memory_order_relaxed);
    if (read == writeIndex.load(std::memory_order_acquire))
      return false;
    entry = slots[read];
    return true;
  }

  // On the producer's thread never below the true count (so room seen there
  // is room at the next push), on the consumer's never above it (so entries
  // seen there can be popped); a snapshot from anywhere else.
  size_t Count() const
  {
    const uint64_t write = writeIndex.load(std::memory_order_acquire);
    const uint64_t read = readIndex.load(std::memory_order_acquire);
    return static_cast<size_t>(write >= read ? write - read : write + kSlots - read);
  }

  bool Empty() const { return Count() == 0; }

private:
  std::array<T, kSlots> slots{};
  std::atomic<uint64_t> writeIndex{0};
  std::atomic<uint64_t> readIndex{0};
};
