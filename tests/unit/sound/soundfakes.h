#pragma once
#include "midi/midioutput.h"
#include "sound/bindingcontrols.h"
#include "sound/changelistener.h"

#include <string>
#include <vector>

struct SentMessage
{
    int status;
    int data1;
    int data2;
    bool operator==(const SentMessage&) const = default;
};

class RecordingOutput : public MidiOutput
{
public:
    bool sendToOutputs(int status, int data1, int data2) override
    {
        sent.push_back({status, data1, data2});
        return true;
    }
    std::vector<SentMessage> sent;
};

// A text box, slider and check box in one, remembering what the binding showed.
class FakeControl : public TextControl, public SliderControl, public CheckControl
{
public:
    std::string text() const override { return mText; }
    void setText(const std::string& text) override { mText = text; }
    int position() const override { return mPosition; }
    void setPosition(int position) override { mPosition = position; }
    bool isChecked() const override { return mChecked; }
    void setChecked(bool checked) override { mChecked = checked; }
    void setHighlight(bool on) override { mHighlight = on; }

    std::string mText;
    // Starts below 0, so that a shown position of 0 can be told from none shown.
    int mPosition = -1;
    bool mChecked = false;
    bool mHighlight = false;
};

struct Notification
{
    enum Kind
    {
        Known,
        Value
    } kind;
    // Only the address counts, to tell which object reported.
    const void* source;
    bool known;
    bool operator==(const Notification&) const = default;
};

class RecordingListener : public ChangeListener
{
public:
    void onKnownChanged(const void* source, bool known) override
    {
        heard.push_back({Notification::Known, source, known});
    }
    void onValueChanged(const ParamValue& source) override
    {
        // A value change carries no known flag; the fixed false keeps such entries comparable.
        heard.push_back({Notification::Value, &source, false});
    }
    std::vector<Notification> heard;
};
