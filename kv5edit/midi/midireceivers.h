#pragma once
// The receivers of incoming MIDI and of the device manager's requests, as the window and
// its pages will implement them. No Qt: the routing and the manager are models.
#include <cstdint>
#include <string>

// The main window's velocity control and its "use for MIDI in" check box.
class VelocityOverride
{
public:
    virtual ~VelocityOverride() = default;
    [[nodiscard]] virtual bool useForMidiIn() const = 0;
    [[nodiscard]] virtual int velocity() const = 0;
};

// The main window's modulation wheel. Sends controller 1 on when the value changed.
class ModulationWheel
{
public:
    virtual ~ModulationWheel() = default;
    virtual void setBoundedValue(int value) = 0;
};

// The sound page's side of the MIDI transport.
class SoundPageLink
{
public:
    virtual ~SoundPageLink() = default;
    virtual void onControllerIn(int controller, int value) = 0;
    virtual void selectProgram(int program) = 0;
    // A timing clock byte arrived on input 1 or 2.
    virtual void onClockIn(int portNumber) = 0;
    [[nodiscard]] virtual int currentProgram() const = 0;
    // Makes the current program unknown, so that the next selection counts as a change.
    virtual void forgetProgram() = 0;
    // The real-time lane runs the clock and says when its source changed (the first clock
    // from a port, a followed clock that went silent, or a change the page asked for), with
    // the sequence number of the last clock command it had taken then.
    virtual void onClockSource(int source, uint32_t sequence)
    {
        (void)source;
        (void)sequence;
    }
};

// The mapping page's learn mode.
class ControllerLearner
{
public:
    virtual ~ControllerLearner() = default;
    // true when learn mode took the controller and it goes no further.
    virtual bool learnControlChange(int controller, int value) = 0;
};

// The setup page's "bypass all MIDI controllers" option.
class ControllerBypass
{
public:
    virtual ~ControllerBypass() = default;
    [[nodiscard]] virtual bool bypassMidiControllers() const = 0;
};

// What the user is told by the MIDI transport. The window shows these; models never do.
class MidiNotice
{
public:
    virtual ~MidiNotice() = default;
    // The message box "Error opening device", caption "KV5-Editor", warning icon: only for
    // a device the user has just picked.
    virtual void showOpenDeviceError() = 0;
    // A short line in the window for what the user should know but need not answer: a
    // remembered device that came back or went, one that could not be opened at start-up,
    // input lost in an overrun.
    virtual void showNotice(const std::string& text) { (void)text; }
    // The same about the state of one thing (a port's device): a newer one about it takes
    // the older one's place.
    virtual void showNoticeAbout(const std::string& subject, const std::string& text)
    {
        (void)subject;
        showNotice(text);
    }
};
