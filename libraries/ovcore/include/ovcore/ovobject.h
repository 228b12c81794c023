#pragma once
// Reference-counted base object of the base library.
#include <atomic>
#include <cstdint>

namespace Core {

// Empty base that forbids copying.
class NoCopy
{
public:
    NoCopy(const NoCopy&) = delete;
    NoCopy& operator=(const NoCopy&) = delete;

protected:
    NoCopy() = default;
    ~NoCopy() = default;
};

// Starts with a count of 0. The object deletes itself when a release brings the
// count below 1, or, with a release hook, when the hook says so. Objects that are
// released must therefore live on the heap.
class Object
{
public:
    // Called after every release with the new count; true destroys the object.
    using ReleaseHook = bool (*)(Object* object, int newCount);

    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    // Messages addressed to this object run here (user value, two arguments); 0 by default.
    virtual intptr_t handleMessage(intptr_t user, intptr_t argument1, intptr_t argument2);

    int addRef();
    // Returns the new count; the object may be gone afterwards.
    int release();
    [[nodiscard]] int refCount() const { return mRefCounter.load(); }
    void setReleaseHook(ReleaseHook hook) { mReleaseHook = hook; }

private:
    std::atomic<int32_t> mRefCounter{0};
    ReleaseHook mReleaseHook = nullptr;
};

} // namespace Core
