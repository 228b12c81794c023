#pragma once
#include <cstdint>
#include <memory>

class CheckControl;
class MidiOutput;
class ParamValue;
class SliderControl;
class TextControl;

// One link of the chain that ties parameters of the current program to their controller
// number, their controls (a text box and a slider, or a check box) and the MIDI output.
// The first binding owns the rest of the chain; every operation walks the chain from the
// binding it is called on. A controller of -1 stands for every binding.
class ControlBinding
{
public:
    static constexpr int kAll = -1;

    // The first binding of a chain. output may be null (nothing is sent).
    ControlBinding(MidiOutput* output, SliderControl& slider, TextControl& text, ParamValue& param,
                   int controller);
    ~ControlBinding();
    ControlBinding(const ControlBinding&) = delete;
    ControlBinding& operator=(const ControlBinding&) = delete;

    // Append a binding at the end of this binding's chain; it sends through the same output.
    ControlBinding& appendSlider(SliderControl& slider, TextControl& text, ParamValue& param,
                                 int controller);
    ControlBinding& appendCheck(CheckControl& check, ParamValue& param, int controller);

    // Show every parameter of the chain: its value, or "???" (slider centred, check box
    // unchecked and highlighted) while unknown.
    void updateControls();
    // Make the parameter unknown and show it.
    void forget(int controller);
    // Store the parameter's own value again, so an unknown parameter becomes known, and show it.
    void refresh(int controller);
    // An incoming controller message. Returns whether a binding took it; a value that
    // changed the parameter is sent on to the instrument.
    bool applyController(int controller, int value);
    // The text box of the binding lost the focus.
    void onTextCommitted(int controller);
    void onCheckClicked(int controller);
    // Returns whether a binding of the chain owns slider.
    bool onSliderMoved(const SliderControl& slider);
    // Store and send the value of source (also when unchanged); an unknown source is ignored.
    void copyFrom(const ParamValue& source, int controller);

private:
    ControlBinding(MidiOutput* output, SliderControl* slider, TextControl* text,
                   CheckControl* check, ParamValue& param, int controller);
    ControlBinding& append(std::unique_ptr<ControlBinding> binding);
    ControlBinding* find(int controller);
    void show();
    void showValue();
    void send();

    uint8_t mController;
    ParamValue* mParam;
    TextControl* mText;
    SliderControl* mSlider;
    std::unique_ptr<ControlBinding> mNext;
    MidiOutput* mOutput;
    CheckControl* mCheck;
};
