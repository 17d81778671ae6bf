/*
 * Checks the pooled storage behind short texts from two sides. Through Chaine, the buffer header
 * shows whether a text sits in a 64-character block or on the heap, and the process-wide storage
 * is judged by differences in its counts, since other texts may be using it. Directly, private
 * BlockStorage objects draw pages from a counted source that can be told to refuse, which makes
 * chunk commits and releases visible. That source keeps its state in statics, so the fixture
 * resets it before each direct test.
 */
#include "foundation/BlockStorage.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Chaine.h"

namespace {

// The text converts to a pointer to its characters, and Of gets from there to the header. The
// reference is good only as long as some text still holds that buffer.
const TextBufferHeader& HeaderOf(const Chaine& text) {
  return *TextBufferHeader::Of(static_cast<const char*>(text));
}

// Pages from mmap, with a switch that makes the system refuse, and counts of both calls.
struct CountingPages {
  // The page source is built from two plain functions, which carry no object of their own, so the
  // switch and the counters have to be static.
  static inline bool refuse = false;
  static inline int commits = 0;
  static inline int releases = 0;

  static void* Commit(std::size_t bytes) {
    // A refusal returns before the count, so commits leaves out the refused requests.
    if (refuse) return nullptr;
    ++commits;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure by MAP_FAILED, which is not null, so it is turned into the null that
    // this source uses for a refusal.
    return memory == MAP_FAILED ? nullptr : memory;
  }
  static void Release(void* memory, std::size_t bytes) {
    ++releases;
    munmap(memory, bytes);
  }
  static constexpr BlockStorage::PageSource kSource{Commit, Release};
};

class BlockStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CountingPages::refuse = false;
    CountingPages::commits = 0;
    CountingPages::releases = 0;
  }
};

// The terminator decides the limit: 63 characters and a zero byte fill a block of 64 exactly,
// while 64 characters need 65 bytes and go to the heap. The header's length counts the terminator
// too. A heap buffer has an odd capacity, which cannot be mistaken for the even 64 of a block.
TEST(TextBuffers, SixtyThreeCharactersTakeABlockSixtyFourTheHeap) {
  Chaine inBlock(std::string(63, 'b').c_str());
  EXPECT_EQ(HeaderOf(inBlock).capacity, 64u);
  EXPECT_FALSE(HeaderOf(inBlock).IsFromHeap());
  EXPECT_EQ(HeaderOf(inBlock).length, 64u);

  Chaine onHeap(std::string(64, 'h').c_str());
  EXPECT_TRUE(HeaderOf(onHeap).IsFromHeap());
  EXPECT_EQ(HeaderOf(onHeap).capacity % 2, 1u);
  EXPECT_GE(HeaderOf(onHeap).capacity, 65u);
}

TEST(TextBuffers, ShortTextsComeFromTheProcessStorageAndGoBack) {
  BlockStorage* storage = TextBuffer::ProcessStorage();
  ASSERT_NE(storage, nullptr);
  std::uint32_t before = storage->BlocksInUse();
  {
    Chaine a("alpha");
    Chaine b(a);
    Chaine c("gamma");
    // Three texts take only two blocks, because b shares the buffer of a.
    EXPECT_EQ(storage->BlocksInUse(), before + 2);
    // The text grows from 5 to 70 characters, 71 bytes with the terminator, so its block must
    // return to the storage at once and not when c is destroyed.
    c += " grows past sixty-four bytes, so it leaves its block for the heap";
    EXPECT_EQ(storage->BlocksInUse(), before + 1);
  }
  EXPECT_EQ(storage->BlocksInUse(), before);
}

TEST(TextBuffers, AnotherModulesEmptyBufferIsNeverReleased) {
  // The static empty buffer of another module: same fields, another address. Freeing it to
  // the heap would be caught by the address sanitizer, pushing it on the free list by the
  // block count below.
  static struct {
    TextBufferHeader header;
    char zero;
  } foreignEmpty = {{{1}, 1u, 1u}, '\0'};
  // The reference count of 1 makes the Release below give up the last reference, the very case in
  // which an ordinary buffer would be given back.
  std::uint32_t freeBefore = TextBuffer::ProcessStorage()->FreeBlocks();
  TextBuffer::Release(&foreignEmpty.header);
  EXPECT_EQ(TextBuffer::ProcessStorage()->FreeBlocks(), freeBefore);
  EXPECT_EQ(foreignEmpty.header.capacity, 1u);
}

// A chunk holds 512 blocks, and the next one is committed as soon as the last free block is handed
// out. After 511 allocations one block is free in one chunk; the 512th takes it and brings 512
// fresh ones.
TEST_F(BlockStorageTest, TakingThe512thBlockCommitsASecondChunk) {
  BlockStorage storage(&CountingPages::kSource);
  EXPECT_EQ(storage.ChunkCount(), 1u);
  std::vector<TextBufferHeader*> taken;
  for (int i = 0; i < 511; ++i) taken.push_back(storage.Allocate());
  EXPECT_EQ(storage.ChunkCount(), 1u);
  EXPECT_EQ(storage.FreeBlocks(), 1u);
  taken.push_back(storage.Allocate());
  EXPECT_EQ(storage.ChunkCount(), 2u);
  EXPECT_EQ(storage.FreeBlocks(), 512u);
  EXPECT_EQ(CountingPages::commits, 2);
  // The blocks of a chunk are handed out in address order, one stride apart.
  EXPECT_EQ(reinterpret_cast<char*>(taken[1]) - reinterpret_cast<char*>(taken[0]), 64 + 12);
  for (TextBufferHeader* block : taken) {
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->capacity, 64u);
    storage.Release(block);
  }
  EXPECT_EQ(storage.BlocksInUse(), 0u);
}

// The free list works as a stack: a goes back first and b second, so b lies on top and comes out
// before a.
TEST_F(BlockStorageTest, TheLastReleasedIsTheFirstReused) {
  BlockStorage storage(&CountingPages::kSource);
  TextBufferHeader* a = storage.Allocate();
  TextBufferHeader* b = storage.Allocate();
  storage.Release(a);
  storage.Release(b);
  EXPECT_EQ(storage.Allocate(), b);
  EXPECT_EQ(storage.Allocate(), a);
  storage.Release(a);
  storage.Release(b);
}

TEST_F(BlockStorageTest, RefusedMemoryNeverHandsOutABlockFromAnEmptyList) {
  CountingPages::refuse = true;
  {
    BlockStorage starved(&CountingPages::kSource);
    // The constructor already asks for a first chunk. A refusal there leaves a usable storage with
    // no chunks, not a failed object.
    EXPECT_EQ(starved.ChunkCount(), 0u);
    EXPECT_EQ(starved.Allocate(), nullptr);
    CountingPages::refuse = false;
    TextBufferHeader* block = starved.Allocate();  // a later allocation tries again
    ASSERT_NE(block, nullptr);
    starved.Release(block);
  }
  BlockStorage storage(&CountingPages::kSource);
  // Refusing starts after the constructor has its first chunk, so 512 blocks can still be handed
  // out.
  CountingPages::refuse = true;
  std::vector<TextBufferHeader*> taken;
  for (int i = 0; i < 512; ++i) taken.push_back(storage.Allocate());
  // The 512th allocation also tries to commit the next chunk. That refusal must not cost the
  // caller the last free block; only the 513th call gets null.
  EXPECT_NE(taken.back(), nullptr);
  EXPECT_EQ(storage.FreeBlocks(), 0u);
  EXPECT_EQ(storage.Allocate(), nullptr);
  CountingPages::refuse = false;
  taken.push_back(storage.Allocate());
  EXPECT_NE(taken.back(), nullptr);
  EXPECT_EQ(storage.ChunkCount(), 2u);
  // Blocks from both chunks go back before the storage is destroyed, since one still in use would
  // keep its pages mapped.
  for (TextBufferHeader* block : taken) storage.Release(block);
}

TEST_F(BlockStorageTest, ChunksGoBackOnlyWhenNoBlockIsInUse) {
  {
    BlockStorage storage(&CountingPages::kSource);
    storage.Release(storage.Allocate());
  }
  EXPECT_EQ(CountingPages::releases, 1);
  TextBufferHeader* survivor = nullptr;
  {
    BlockStorage storage(&CountingPages::kSource);
    survivor = storage.Allocate();
  }
  // The second storage ended with a block out, so the count stays at the 1 from the first. A text
  // that outlives the storage must still find its characters.
  EXPECT_EQ(CountingPages::releases, 1);
  EXPECT_EQ(survivor->capacity, 64u);  // still mapped: reading it does not fault
}

TEST(TextBuffers, CopiesOnOtherThreadsShareOneBufferSafely) {
  const Chaine shared("a text shared by every thread");
  const Chaine longShared(std::string(300, 'L').c_str());
  // The count is read before the threads start and again after they are joined, so an increment or
  // decrement lost between threads shows as a difference.
  std::int32_t before = HeaderOf(shared).references.load();
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        Chaine copy(shared);
        // The short text lies in a block and the 300 characters on the heap, so both kinds of
        // buffer are shared and released concurrently.
        Chaine longCopy = longShared;
        Chaine own = copy + static_cast<char>('0' + t);  // change: its own buffer
        Chaine temporary = Chaine::Format("%d-%d", t, i);
        if (copy != shared || own.Length() != shared.Length() + 1 || longCopy.Length() != 300 ||
            temporary.IsEmpty()) {
          ++mismatches;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(HeaderOf(shared).references.load(), before);
  EXPECT_EQ(shared, "a text shared by every thread");
}

}  // namespace
