// The WinMM backend's calls into winmm, avrt and kernel32 (Windows only).
#include "midi/winmmapi.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, in this order: the multimedia calls, then the driver messages.
#include <mmsystem.h>
//
#include <mmddk.h>

#include <cstddef>

namespace {

// The callback's address goes to winmm as a plain number, so nothing else would check its calling
// convention. A 32-bit build has several, and a mismatch would upset the stack.
static_assert(sizeof(void*) == 8, "the callback is passed as it is: x64 has one convention");
// header() hands a WinMmHeader to winmm as a MIDIHDR without copying, so size and field positions
// must agree exactly. A change to either struct stops the build here instead of corrupting memory.
static_assert(sizeof(WinMmHeader) == sizeof(MIDIHDR));
static_assert(offsetof(WinMmHeader, data) == offsetof(MIDIHDR, lpData));
static_assert(offsetof(WinMmHeader, bufferLength) == offsetof(MIDIHDR, dwBufferLength));
static_assert(offsetof(WinMmHeader, bytesRecorded) == offsetof(MIDIHDR, dwBytesRecorded));
static_assert(offsetof(WinMmHeader, user) == offsetof(MIDIHDR, dwUser));
static_assert(offsetof(WinMmHeader, flags) == offsetof(MIDIHDR, dwFlags));
static_assert(offsetof(WinMmHeader, next) == offsetof(MIDIHDR, lpNext));
static_assert(offsetof(WinMmHeader, offset) == offsetof(MIDIHDR, dwOffset));
static_assert(WinMmHeader::kDone == MHDR_DONE && WinMmHeader::kPrepared == MHDR_PREPARED &&
              WinMmHeader::kInQueue == MHDR_INQUEUE);
// Message and result numbers cross this layer unconverted, so the portable constants must equal
// the system's.
static_assert(kWinMmInputData == MIM_DATA && kWinMmInputLongData == MIM_LONGDATA &&
              kWinMmOutputDone == MOM_DONE && kWinMmInputClose == MIM_CLOSE &&
              kWinMmOutputClose == MOM_CLOSE);
static_assert(kWinMmNoDriver == MMSYSERR_NODRIVER && kWinMmInvalidHandle == MMSYSERR_INVALHANDLE &&
              kWinMmAllocated == MMSYSERR_ALLOCATED && kWinMmStillPlaying == MIDIERR_STILLPLAYING &&
              kWinMmNotReady == MIDIERR_NOTREADY);

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Lets the file build with SDK headers that lack the flag. Whether the running system accepts it
// is found out in createLaneTimer.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// The same memory under another type: flags and byte counts that winmm writes show up in the
// caller's own WinMmHeader. It must stay in place while winmm has it queued.
MIDIHDR* header(WinMmHeader* header)
{
    return reinterpret_cast<MIDIHDR*>(header);
}

HMIDIIN in(WinMmHandle handle)
{
    return static_cast<HMIDIIN>(handle);
}

HMIDIOUT out(WinMmHandle handle)
{
    return static_cast<HMIDIOUT>(handle);
}

// Stops at the null or after most characters, so a name that fills the whole array without a null
// is not read past its end.
std::u16string nameOf(const WCHAR* name, size_t most)
{
    size_t length = 0;
    while (length < most && name[length] != 0) {
        ++length;
    }
    return std::u16string(reinterpret_cast<const char16_t*>(name), length);
}

// The device interface of a device number, asked through the device's driver message.
template <typename Message, typename Handle>
std::u16string deviceInterface(Message message, unsigned int device)
{
    // These driver messages accept a device number in place of an open handle, so the device need
    // not be opened. The number is widened to pointer size first.
    const auto handle = reinterpret_cast<Handle>(static_cast<UINT_PTR>(device));
    ULONG bytes = 0;
    // First asks for the size in bytes, then for the text. An error or a size below one character
    // gives an empty string, meaning no interface is known.
    if (message(handle, DRV_QUERYDEVICEINTERFACESIZE, reinterpret_cast<DWORD_PTR>(&bytes), 0) !=
            MMSYSERR_NOERROR ||
        bytes < sizeof(WCHAR)) {
        return {};
    }
    std::u16string path(bytes / sizeof(WCHAR), u'\0');
    if (message(handle, DRV_QUERYDEVICEINTERFACE, reinterpret_cast<DWORD_PTR>(path.data()),
                bytes) != MMSYSERR_NOERROR) {
        return {};
    }
    // The size counts the closing null, which would spoil comparisons: 10 bytes make 5 characters,
    // of which 4 remain.
    while (!path.empty() && path.back() == u'\0') {
        path.pop_back();
    }
    return path;
}

using AvSetFunction = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
using AvRevertFunction = BOOL(WINAPI*)(HANDLE);

// Passes each call on to the system and returns its result unchanged. Its only state is the avrt
// library, the thread's task and the kind of timer in use, which tie raiseThread to lowerThread
// and createLaneTimer to closeLaneTimer.
class SystemWinMmApi final : public WinMmApi
{
public:
    unsigned int inGetNumDevs() override { return midiInGetNumDevs(); }
    unsigned int outGetNumDevs() override { return midiOutGetNumDevs(); }
    WinMmResult inGetDevCapsW(unsigned int device, std::u16string& name) override
    {
        MIDIINCAPSW caps{};
        const MMRESULT result = midiInGetDevCapsW(device, &caps, sizeof caps);
        // On failure name keeps its old value, so callers must check the result.
        if (result == MMSYSERR_NOERROR) {
            name = nameOf(caps.szPname, MAXPNAMELEN);
        }
        return result;
    }
    WinMmResult outGetDevCapsW(unsigned int device, std::u16string& name) override
    {
        MIDIOUTCAPSW caps{};
        const MMRESULT result = midiOutGetDevCapsW(device, &caps, sizeof caps);
        if (result == MMSYSERR_NOERROR) {
            name = nameOf(caps.szPname, MAXPNAMELEN);
        }
        return result;
    }
    std::u16string inDeviceInterface(unsigned int device) override
    {
        return deviceInterface<decltype(&midiInMessage), HMIDIIN>(&midiInMessage, device);
    }
    std::u16string outDeviceInterface(unsigned int device) override
    {
        return deviceInterface<decltype(&midiOutMessage), HMIDIOUT>(&midiOutMessage, device);
    }

    WinMmResult inOpen(WinMmHandle* handle, unsigned int device, WinMmCallback callback,
                       uintptr_t instance) override
    {
        HMIDIIN opened = nullptr;
        // The callback gets instance back with each message. It can already run during this call,
        // before the caller's handle is set, so it should find its port through instance.
        const MMRESULT result = midiInOpen(&opened, device, reinterpret_cast<DWORD_PTR>(callback),
                                           instance, CALLBACK_FUNCTION);
        *handle = opened;
        return result;
    }
    WinMmResult inStart(WinMmHandle handle) override { return midiInStart(in(handle)); }
    WinMmResult inStop(WinMmHandle handle) override { return midiInStop(in(handle)); }
    // Hands the queued buffers back through the callback, which inStop does not do for all of
    // them. Reset before unpreparing and closing, since both are refused while buffers are queued.
    WinMmResult inReset(WinMmHandle handle) override { return midiInReset(in(handle)); }
    WinMmResult inClose(WinMmHandle handle) override { return midiInClose(in(handle)); }
    WinMmResult inPrepareHeader(WinMmHandle handle, WinMmHeader* h) override
    {
        return midiInPrepareHeader(in(handle), header(h), sizeof(MIDIHDR));
    }
    WinMmResult inUnprepareHeader(WinMmHandle handle, WinMmHeader* h) override
    {
        return midiInUnprepareHeader(in(handle), header(h), sizeof(MIDIHDR));
    }
    WinMmResult inAddBuffer(WinMmHandle handle, WinMmHeader* h) override
    {
        return midiInAddBuffer(in(handle), header(h), sizeof(MIDIHDR));
    }

    WinMmResult outOpen(WinMmHandle* handle, unsigned int device, WinMmCallback callback,
                        uintptr_t instance) override
    {
        HMIDIOUT opened = nullptr;
        const MMRESULT result = midiOutOpen(&opened, device, reinterpret_cast<DWORD_PTR>(callback),
                                            instance, CALLBACK_FUNCTION);
        *handle = opened;
        return result;
    }
    WinMmResult outReset(WinMmHandle handle) override { return midiOutReset(out(handle)); }
    WinMmResult outClose(WinMmHandle handle) override { return midiOutClose(out(handle)); }
    WinMmResult outShortMsg(WinMmHandle handle, uint32_t message) override
    {
        // The caller packs the bytes with the status lowest: 90 3C 40 becomes 0x00403C90.
        return midiOutShortMsg(out(handle), message);
    }
    WinMmResult outPrepareHeader(WinMmHandle handle, WinMmHeader* h) override
    {
        return midiOutPrepareHeader(out(handle), header(h), sizeof(MIDIHDR));
    }
    WinMmResult outUnprepareHeader(WinMmHandle handle, WinMmHeader* h) override
    {
        return midiOutUnprepareHeader(out(handle), header(h), sizeof(MIDIHDR));
    }
    WinMmResult outLongMsg(WinMmHandle handle, WinMmHeader* h) override
    {
        // May return before the data is out. Header and buffer must stay untouched until the done
        // message arrives, and only then be unprepared.
        return midiOutLongMsg(out(handle), header(h), sizeof(MIDIHDR));
    }

    // Tries the precise timer first and tells the caller through highResolution which kind it got.
    // Returns null if neither can be made; waitLaneTimer copes with that.
    void* createLaneTimer(bool& highResolution) override
    {
        HANDLE timer = CreateWaitableTimerExW(
            nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        highResolution = timer != nullptr;
        if (timer == nullptr) {
            // Older systems refuse the flag: a plain timer, with the system's timer at 1 ms
            // so that it fires about when asked.
            timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
            if (timer != nullptr) {
                timeBeginPeriod(1);
            }
        }
        // Remembered so that closeLaneTimer undoes timeBeginPeriod only where it was called. There
        // is one flag, so this expects one lane timer at a time.
        mTimerHighResolution = highResolution;
        return timer;
    }
    void waitLaneTimer(void* timer, uint32_t microseconds) override
    {
        LARGE_INTEGER due{};
        // A negative due time counts from now: 250 microseconds become -2500. Zero lies in the
        // past as an absolute time and fires at once.
        due.QuadPart = -static_cast<LONGLONG>(microseconds) * 10; // relative, 100 ns units
        if (timer == nullptr || !SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            // Without a working timer, a short sleep keeps the calling loop from spinning.
            Sleep(1);
            return;
        }
        // The limit of 100 ms keeps a timer that never fires from hanging the thread. It also cuts
        // longer waits short, so the caller must look at the clock again after waking.
        WaitForSingleObject(timer, 100);
    }
    void closeLaneTimer(void* timer) override
    {
        if (timer == nullptr) {
            return;
        }
        CloseHandle(timer);
        if (!mTimerHighResolution) {
            timeEndPeriod(1);
        }
    }
    // Raises the calling thread, by the multimedia scheduler if possible and otherwise by plain
    // thread priority, and returns which of them worked.
    WinMmPriority raiseThread() override
    {
        // avrt is loaded when it is there (not on every edition), never linked.
        if (mAvrt == nullptr) {
            mAvrt = LoadLibraryW(L"avrt.dll");
        }
        if (mAvrt != nullptr) {
            const auto set = reinterpret_cast<AvSetFunction>(
                reinterpret_cast<void*>(GetProcAddress(mAvrt, "AvSetMmThreadCharacteristicsW")));
            // Zero asks for a new task group.
            DWORD index = 0;
            if (set != nullptr) {
                mTask = set(L"Pro Audio", &index);
                if (mTask != nullptr) {
                    return WinMmPriority::proAudio;
                }
            }
        }
        if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL)) {
            return WinMmPriority::timeCritical;
        }
        return WinMmPriority::none;
    }
    // Must run on the thread that called raiseThread, because the scheduler ties the task to it.
    // Without a task it does nothing, so a second call has no effect.
    void lowerThread() override
    {
        if (mTask != nullptr && mAvrt != nullptr) {
            const auto revert = reinterpret_cast<AvRevertFunction>(
                reinterpret_cast<void*>(GetProcAddress(mAvrt, "AvRevertMmThreadCharacteristics")));
            if (revert != nullptr) {
                revert(mTask);
            }
            mTask = nullptr;
        }
    }

private:
    HMODULE mAvrt = nullptr;
    HANDLE mTask = nullptr;
    bool mTimerHighResolution = true;
};

} // namespace

// Built on the first call and kept until the program ends. All callers share the one object, and
// with it the timer and task state.
WinMmApi& systemWinMmApi()
{
    static SystemWinMmApi api;
    return api;
}
