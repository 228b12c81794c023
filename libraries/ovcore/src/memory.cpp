/*
 * Wraps the C heap and the byte-block routines behind null and size checks. MemoryBlock keeps a
 * pointer together with the function that releases it, and moving, detaching or resetting decides
 * who still holds that pair. The copy, move, fill and swap functions refuse null pointers and a
 * size of zero before they touch memory.
 */
#include "ovcore/memory.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace Core {

void* allocMemory(size_t size)
{
    return size == 0 ? nullptr : std::malloc(size);
}

void freeMemory(void* memory)
{
    std::free(memory);
}

// A null pointer forces the size to 0, so a block from a failed allocation does not report a
// length.
MemoryBlock::MemoryBlock(void* data, size_t size, ReleaseFunction release, void* user)
    : mData(data), mSize(data != nullptr ? size : 0), mRelease(release), mUser(user)
{
}

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept
    : mData(std::exchange(other.mData, nullptr)), mSize(std::exchange(other.mSize, 0)),
      mRelease(std::exchange(other.mRelease, nullptr)), mUser(std::exchange(other.mUser, nullptr))
{
}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept
{
    if (this != &other) {
        // The old memory must be released before the fields are overwritten, or it would leak.
        reset();
        mData = std::exchange(other.mData, nullptr);
        mSize = std::exchange(other.mSize, 0);
        mRelease = std::exchange(other.mRelease, nullptr);
        mUser = std::exchange(other.mUser, nullptr);
    }
    return *this;
}

MemoryBlock::~MemoryBlock()
{
    reset();
}

MemoryBlock MemoryBlock::allocate(size_t size)
{
    return MemoryBlock(allocMemory(size), size, [](void* data, void*) { freeMemory(data); });
}

// Drops the release function without calling it, so the caller takes over the memory and has to
// free it the way it was obtained.
void* MemoryBlock::detach()
{
    mSize = 0;
    mRelease = nullptr;
    mUser = nullptr;
    return std::exchange(mData, nullptr);
}

void MemoryBlock::reset()
{
    // A block without a release function leaves its memory alone. Clearing the fields afterwards
    // makes a second reset do nothing.
    if (mData != nullptr && mRelease != nullptr)
        mRelease(mData, mUser);
    mData = nullptr;
    mSize = 0;
    mRelease = nullptr;
    mUser = nullptr;
}

const void* findByte(const void* data, size_t size, uint8_t value)
{
    if (data == nullptr || size == 0)
        return nullptr;
    return std::memchr(data, value, size);
}

const void* findByteReverse(const void* data, size_t size, uint8_t value)
{
    if (data == nullptr)
        return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Counts from size down to 1 and reads index i - 1, because an unsigned index cannot go below
    // zero to end the loop.
    for (size_t i = size; i > 0; --i) {
        if (bytes[i - 1] == value)
            return bytes + i - 1;
    }
    return nullptr;
}

uint32_t copyMemory(void* destination, const void* source, size_t size)
{
    if (destination == nullptr || source == nullptr || size == 0)
        return kMemoryInvalidArgument;
    std::memcpy(destination, source, size);
    return kMemoryOk;
}

// Unlike copyMemory, the two ranges may overlap.
uint32_t moveMemory(void* destination, const void* source, size_t size)
{
    if (destination == nullptr || source == nullptr || size == 0)
        return kMemoryInvalidArgument;
    std::memmove(destination, source, size);
    return kMemoryOk;
}

uint32_t fillMemory(void* destination, uint8_t value, size_t size)
{
    if (destination == nullptr || size == 0)
        return kMemoryInvalidArgument;
    std::memset(destination, value, size);
    return kMemoryOk;
}

uint32_t swapMemory(void* a, void* b, size_t size)
{
    if (a == nullptr || b == nullptr || size == 0)
        return kMemoryInvalidArgument;
    auto* left = static_cast<uint8_t*>(a);
    auto* right = static_cast<uint8_t*>(b);
    for (size_t i = 0; i < size; ++i)
        std::swap(left[i], right[i]);
    return kMemoryOk;
}

} // namespace Core
