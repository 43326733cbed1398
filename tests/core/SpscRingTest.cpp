/*
 * Checks a fixed-capacity ring that carries entries from one producer to one consumer. Push
 * refuses an entry when the ring is full, Pop and Peek return false when it is empty, and entries
 * leave in the order they came. The single-threaded tests cover the full ring, index wrap and
 * peeking; the last test lets two threads race and compares what was accepted with what arrived.
 */
#include "core/SpscRing.h"
#include "core/MidiMessage.h"

#include <gtest/gtest.h>

#include <thread>

TEST(SpscRing, DropsThePushThatFindsItFull)
{
  SpscRing<MidiMessage, 32> ring;
  int stored = 0;
  for (int i = 0; i < 33; ++i)
    stored += ring.Push(MidiMessage{i, 0x90, static_cast<uint8_t>(i), 100}) ? 1 : 0;
  EXPECT_EQ(stored, 32);
  EXPECT_EQ(ring.Count(), 32u);
  MidiMessage out;
  for (int i = 0; i < 32; ++i)
  {
    ASSERT_TRUE(ring.Pop(out));
    EXPECT_EQ(out.sampleOffset, i);
  }
  EXPECT_FALSE(ring.Pop(out));
  EXPECT_TRUE(ring.Empty());
}

TEST(SpscRing, CountsAndPopsInOrderAfterTheWriteIndexWraps)
{
  SpscRing<int, 4> ring; // 5 slots
  int out = 0;
  for (int i = 0; i < 4; ++i)
    ring.Push(i);
  for (int i = 0; i < 3; ++i)
    ring.Pop(out);
  ring.Push(4);
  ring.Push(5); // write index wraps to 1, below the read index 3
  ring.Push(6);
  // With 5 slots, write index 1 and read index 3, the count is 1 + 5 - 3 = 4; the bare difference
  // would be negative.
  EXPECT_EQ(ring.Count(), 4u);
  EXPECT_FALSE(ring.Push(7));
  for (int expected = 3; expected <= 6; ++expected)
  {
    ASSERT_TRUE(ring.Pop(out));
    EXPECT_EQ(out, expected);
  }
  EXPECT_EQ(ring.Count(), 0u);
}

// Peek shows the oldest entry without taking its slot: a full ring stays full.
TEST(SpscRing, PeekLeavesTheOldestEntryInPlace)
{
  SpscRing<int, 2> ring;
  int out = -1;
  EXPECT_FALSE(ring.Peek(out));
  ring.Push(1);
  ring.Push(2);
  ASSERT_TRUE(ring.Peek(out));
  EXPECT_EQ(out, 1);
  ASSERT_TRUE(ring.Peek(out));
  EXPECT_EQ(out, 1);
  EXPECT_EQ(ring.Count(), 2u);
  EXPECT_FALSE(ring.Push(3));
  ASSERT_TRUE(ring.Pop(out));
  EXPECT_EQ(out, 1);
  ASSERT_TRUE(ring.Peek(out));
  EXPECT_EQ(out, 2);
}

// One producer and one consumer hammer a small ring: every value that was
// accepted arrives exactly once, in order, with its payload intact.
TEST(SpscRing, TwoThreadsSeeEveryAcceptedEntryInOrder)
{
  struct Entry
  {
    uint64_t sequence = 0;
    uint64_t check = 0;
  };
  SpscRing<Entry, 7> ring;
  constexpr uint64_t kCount = 50000;
  std::atomic<bool> done{false};
  // Only the producer writes this list, and the test reads it after join, so it needs no lock.
  std::vector<uint64_t> accepted;
  accepted.reserve(kCount);

  std::thread producer([&] {
    for (uint64_t i = 0; i < kCount; ++i)
    {
      // check is computed from the sequence number, so an entry mixed from two writes shows up as
      // a mismatch.
      if (ring.Push(Entry{i, i * 2654435761u}))
        accepted.push_back(i);
      else
        std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
  });

  std::vector<uint64_t> received;
  bool intact = true;
  Entry entry;
  while (true)
  {
    if (ring.Pop(entry))
    {
      intact = intact && entry.check == entry.sequence * 2654435761u;
      received.push_back(entry.sequence);
    }
    else if (done.load(std::memory_order_acquire) && ring.Empty())
    {
      break;
    }
  }
  producer.join();
  EXPECT_TRUE(intact);
  EXPECT_EQ(received, accepted);
  EXPECT_GT(received.size(), 0u);
}
