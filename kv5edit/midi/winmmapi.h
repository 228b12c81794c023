#pragma once
// The Windows multimedia MIDI calls the WinMM backend makes, with the timer and thread calls
// of its lane's thread, as one small table: the real one (winmmapi.cpp, Windows only) passes
// each straight to winmm, avrt and kernel32, and tests put a MIDI system of their own in its
// place, so that every path of the backend (devices that come and go, a refused open, a long
// message the driver is slow to give back) runs on any system.
//
// The types are the system's own in a form every compiler here knows: a handle is the
// HMIDIIN or HMIDIOUT, a result the MMRESULT (0 when it went well), a header laid out as
// MIDIHDR (the real table checks that it is).
//
// Which thread may call what on one handle:
//   - the window's thread opens, starts, resets, prepares and closes, while the lane's thread
//     no longer writes to the handle;
//   - the lane's thread sends (outShortMsg, outLongMsg) and gives input buffers back
//     (inAddBuffer);
//   - the driver's callback only hands what it is given on: it calls nothing of this table.
#include <cstddef>
#include <cstdint>
#include <string>

using WinMmHandle = void*;
using WinMmResult = unsigned int;

// The results and callback messages of winmm that the backend tells apart.
constexpr WinMmResult kWinMmNoError = 0;
constexpr WinMmResult kWinMmError = 1;         // MMSYSERR_ERROR
constexpr WinMmResult kWinMmBadDeviceId = 2;   // MMSYSERR_BADDEVICEID
constexpr WinMmResult kWinMmAllocated = 4;     // MMSYSERR_ALLOCATED: another program has it
constexpr WinMmResult kWinMmInvalidHandle = 5; // MMSYSERR_INVALHANDLE
constexpr WinMmResult kWinMmNoDriver = 6;      // MMSYSERR_NODRIVER: the device went
constexpr WinMmResult kWinMmNoMemory = 7;      // MMSYSERR_NOMEM
constexpr WinMmResult kWinMmStillPlaying = 65; // MIDIERR_STILLPLAYING
constexpr WinMmResult kWinMmNotReady = 67;     // MIDIERR_NOTREADY

constexpr unsigned int kWinMmInputOpen = 0x3C1;      // MIM_OPEN
constexpr unsigned int kWinMmInputClose = 0x3C2;     // MIM_CLOSE
constexpr unsigned int kWinMmInputData = 0x3C3;      // MIM_DATA
constexpr unsigned int kWinMmInputLongData = 0x3C4;  // MIM_LONGDATA
constexpr unsigned int kWinMmInputError = 0x3C5;     // MIM_ERROR
constexpr unsigned int kWinMmInputLongError = 0x3C6; // MIM_LONGERROR
constexpr unsigned int kWinMmOutputOpen = 0x3C7;     // MOM_OPEN
constexpr unsigned int kWinMmOutputClose = 0x3C8;    // MOM_CLOSE
constexpr unsigned int kWinMmOutputDone = 0x3C9;     // MOM_DONE

// A long message's buffer, laid out as MIDIHDR (which winmm packs to the byte).
#pragma pack(push, 1)
struct WinMmHeader
{
    static constexpr uint32_t kDone = 1;     // MHDR_DONE
    static constexpr uint32_t kPrepared = 2; // MHDR_PREPARED
    static constexpr uint32_t kInQueue = 4;  // MHDR_INQUEUE

    char* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    uintptr_t user = 0;
    uint32_t flags = 0;
    WinMmHeader* next = nullptr;
    uintptr_t reserved = 0;
    uint32_t offset = 0;
    uintptr_t reservedMore[8] = {};
};
#pragma pack(pop)

// The driver's callback (CALLBACK_FUNCTION): the handle, the message (kWinMmInputData, ...),
// the instance given to the open, and the message's two parameters. For input data the first
// is the packed message (status | data1 << 8 | data2 << 16), the second the time in
// milliseconds since the input started; for long data and a done output the first is the
// header.
using WinMmCallback = void (*)(WinMmHandle handle, unsigned int message, uintptr_t instance,
                               uintptr_t param1, uintptr_t param2);

// What the lane's thread was given.
enum class WinMmPriority
{
    none,         // neither: it runs at the priority it had
    timeCritical, // THREAD_PRIORITY_TIME_CRITICAL
    proAudio,     // the multimedia class scheduler's "Pro Audio" task
};

class WinMmApi
{
public:
    virtual ~WinMmApi() = default;

    // ---- Devices (the window's thread) ----
    virtual unsigned int inGetNumDevs() = 0;
    virtual unsigned int outGetNumDevs() = 0;
    // The device's name from its capabilities (szPname, UTF-16).
    virtual WinMmResult inGetDevCapsW(unsigned int device, std::u16string& name) = 0;
    virtual WinMmResult outGetDevCapsW(unsigned int device, std::u16string& name) = 0;
    // The device interface the driver serves the device through (DRV_QUERYDEVICEINTERFACE):
    // the same while the device is plugged in, whatever the numbers do. Empty where the
    // driver does not tell.
    virtual std::u16string inDeviceInterface(unsigned int device) = 0;
    virtual std::u16string outDeviceInterface(unsigned int device) = 0;

    // ---- Inputs ----
    virtual WinMmResult inOpen(WinMmHandle* handle, unsigned int device, WinMmCallback callback,
                               uintptr_t instance) = 0;
    virtual WinMmResult inStart(WinMmHandle handle) = 0;
    virtual WinMmResult inStop(WinMmHandle handle) = 0;
    virtual WinMmResult inReset(WinMmHandle handle) = 0;
    virtual WinMmResult inClose(WinMmHandle handle) = 0;
    virtual WinMmResult inPrepareHeader(WinMmHandle handle, WinMmHeader* header) = 0;
    virtual WinMmResult inUnprepareHeader(WinMmHandle handle, WinMmHeader* header) = 0;
    virtual WinMmResult inAddBuffer(WinMmHandle handle, WinMmHeader* header) = 0;

    // ---- Outputs ----
    virtual WinMmResult outOpen(WinMmHandle* handle, unsigned int device, WinMmCallback callback,
                                uintptr_t instance) = 0;
    virtual WinMmResult outReset(WinMmHandle handle) = 0;
    virtual WinMmResult outClose(WinMmHandle handle) = 0;
    virtual WinMmResult outShortMsg(WinMmHandle handle, uint32_t message) = 0;
    virtual WinMmResult outPrepareHeader(WinMmHandle handle, WinMmHeader* header) = 0;
    virtual WinMmResult outUnprepareHeader(WinMmHandle handle, WinMmHeader* header) = 0;
    virtual WinMmResult outLongMsg(WinMmHandle handle, WinMmHeader* header) = 0;

    // ---- The lane's thread ----
    // A timer the lane's thread sleeps on: high resolution where the system has it
    // (CreateWaitableTimerExW with CREATE_WAITABLE_TIMER_HIGH_RESOLUTION), else a plain
    // waitable timer with the system's timer at 1 ms. nullptr when there is none.
    virtual void* createLaneTimer(bool& highResolution) = 0;
    // Sleeps until microseconds from now (or a little later: the system's timer).
    virtual void waitLaneTimer(void* timer, uint32_t microseconds) = 0;
    virtual void closeLaneTimer(void* timer) = 0;
    // Raises the calling thread: "Pro Audio" through avrt where it is there, else time
    // critical. lowerThread undoes it on the same thread before it ends.
    virtual WinMmPriority raiseThread() = 0;
    virtual void lowerThread() = 0;
};

#ifdef _WIN32
// The calls into winmm, avrt and kernel32.
[[nodiscard]] WinMmApi& systemWinMmApi();
#endif
