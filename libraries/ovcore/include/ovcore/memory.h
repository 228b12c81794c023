#pragma once
// Memory helpers of the base library: heap wrappers, an owned block, byte search, and copy,
// move, fill and swap wrappers that refuse absent pointers.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Core {

// Results of the copy, move and fill wrappers.
constexpr uint32_t kMemoryOk = 0;
constexpr uint32_t kMemoryInvalidArgument = 0x80000001;

// Heap allocation and release; allocMemory gives nullptr when memory runs out or size is 0.
[[nodiscard]] void* allocMemory(size_t size);
void freeMemory(void* memory);

struct HeapRelease
{
    void operator()(void* memory) const { freeMemory(memory); }
};
// A text the library allocated on the heap; released with freeMemory.
template <typename Unit>
using HeapText = std::unique_ptr<Unit[], HeapRelease>;

// A memory block that releases itself with the function it was given.
class MemoryBlock
{
public:
    using ReleaseFunction = void (*)(void* data, void* user);

    MemoryBlock() = default;
    MemoryBlock(void* data, size_t size, ReleaseFunction release, void* user = nullptr);
    MemoryBlock(MemoryBlock&& other) noexcept;
    MemoryBlock& operator=(MemoryBlock&& other) noexcept;
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;
    ~MemoryBlock();

    // A block of size bytes on the heap, released with freeMemory; empty when memory runs out.
    static MemoryBlock allocate(size_t size);

    [[nodiscard]] void* data() const { return mData; }
    [[nodiscard]] size_t size() const { return mSize; }
    // Gives up ownership: the caller releases the data from now on.
    [[nodiscard]] void* detach();
    void reset();

private:
    void* mData = nullptr;
    size_t mSize = 0;
    ReleaseFunction mRelease = nullptr;
    void* mUser = nullptr;
};

// First (or last) byte equal to value within size bytes; nullptr when there is none.
[[nodiscard]] const void* findByte(const void* data, size_t size, uint8_t value);
[[nodiscard]] const void* findByteReverse(const void* data, size_t size, uint8_t value);

// kMemoryInvalidArgument for an absent pointer or a zero length, else kMemoryOk.
uint32_t copyMemory(void* destination, const void* source, size_t size);
uint32_t moveMemory(void* destination, const void* source, size_t size);
uint32_t fillMemory(void* destination, uint8_t value, size_t size);
// Exchanges the contents of two equal-sized, non-overlapping areas.
uint32_t swapMemory(void* a, void* b, size_t size);

} // namespace Core
