/*
 * Ties each parameter to its controls and its MIDI controller number in a singly linked chain,
 * where each link owns the next but not its parameter or controls. Operations walk from the link
 * they are called on, so callers use the head to reach the whole chain. User input and incoming
 * controllers are stored in the parameter, shown, and sent on when the value changed. Forgetting
 * and refreshing change only the known state and the display.
 */
#include "sound/controlbinding.h"

#include "common/typednumber.h"
#include "midi/midioutput.h"
#include "sound/bindingcontrols.h"
#include "sound/kv5controllers.h"
#include "sound/paramvalue.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

constexpr int kMaxValue = 127;
// The middle of the range stands in for an unknown value, so a slider at 64 does not by itself say
// that the value is 64.
constexpr int kUnknownSliderPosition = 64;
const std::string kUnknownText = "???";

} // namespace

ControlBinding::ControlBinding(MidiOutput* output, SliderControl& slider, TextControl& text,
                               ParamValue& param, int controller)
    : ControlBinding(output, &slider, &text, nullptr, param, controller)
{
}

// A link has either a slider with its text or a check box. The missing ones are null, and the
// methods test for that.
ControlBinding::ControlBinding(MidiOutput* output, SliderControl* slider, TextControl* text,
                               CheckControl* check, ParamValue& param, int controller)
    : mController(static_cast<uint8_t>(controller)), mParam(&param), mText(text), mSlider(slider),
      mOutput(output), mCheck(check)
{
}

ControlBinding::~ControlBinding()
{
    // Unlink iteratively so that a long chain does not recurse once per link.
    std::unique_ptr<ControlBinding> next = std::move(mNext);
    while (next) {
        // The rest of the chain is moved out before the old link is deleted, so its destructor
        // finds no successor.
        next = std::move(next->mNext);
    }
}

// Walks to the tail, so it can be called on any link, and returns the new one. Order counts when
// two links share a controller number: find returns the earlier.
ControlBinding& ControlBinding::append(std::unique_ptr<ControlBinding> binding)
{
    ControlBinding* last = this;
    while (last->mNext) {
        last = last->mNext.get();
    }
    last->mNext = std::move(binding);
    return *last->mNext;
}

ControlBinding& ControlBinding::appendSlider(SliderControl& slider, TextControl& text,
                                             ParamValue& param, int controller)
{
    // The new link takes over the output of the link it is called on.
    return append(std::unique_ptr<ControlBinding>(
        new ControlBinding(mOutput, &slider, &text, nullptr, param, controller)));
}

ControlBinding& ControlBinding::appendCheck(CheckControl& check, ParamValue& param, int controller)
{
    return append(std::unique_ptr<ControlBinding>(
        new ControlBinding(mOutput, nullptr, nullptr, &check, param, controller)));
}

ControlBinding* ControlBinding::find(int controller)
{
    for (ControlBinding* b = this; b; b = b->mNext.get()) {
        if (b->mController == controller) {
            return b;
        }
    }
    return nullptr;
}

void ControlBinding::show()
{
    const bool known = mParam->isKnown();
    const int value = mParam->value();
    if (mText) {
        mText->setText(known ? std::to_string(value) : kUnknownText);
    }
    if (mSlider) {
        mSlider->setPosition(known ? value : kUnknownSliderPosition);
    }
    if (mCheck) {
        // A value from kSwitchOn up counts as on. An unknown one shows as unticked with the
        // highlight.
        mCheck->setChecked(known && value >= kSwitchOn);
        mCheck->setHighlight(!known);
    }
}

// For use after a value was stored: it prints the number without asking whether it is known, and
// leaves a check box to its caller.
void ControlBinding::showValue()
{
    if (mText) {
        mText->setText(std::to_string(mParam->value()));
    }
    if (mSlider) {
        mSlider->setPosition(mParam->value());
    }
}

void ControlBinding::send()
{
    if (mOutput) {
        mOutput->sendToOutputs(kControlChange, mController, mParam->value());
    }
}

void ControlBinding::updateControls()
{
    for (ControlBinding* b = this; b; b = b->mNext.get()) {
        b->show();
    }
}

// A single controller stops at the first match, while kAll runs through the chain.
void ControlBinding::forget(int controller)
{
    for (ControlBinding* b = this; b; b = b->mNext.get()) {
        if (controller == kAll || b->mController == controller) {
            b->mParam->clear();
            b->show();
            if (controller != kAll) {
                return;
            }
        }
    }
}

void ControlBinding::refresh(int controller)
{
    for (ControlBinding* b = this; b; b = b->mNext.get()) {
        if (controller == kAll || b->mController == controller) {
            b->mParam->set(b->mParam->value());
            b->show();
            if (controller != kAll) {
                return;
            }
        }
    }
}

// Returns true when a link has this controller, even if the value was refused.
bool ControlBinding::applyController(int controller, int value)
{
    ControlBinding* b = find(controller);
    if (!b) {
        return false;
    }
    if (value < 0 || value > kMaxValue) {
        // A value outside 0 to 127 is not stored; the controls show the present state again.
        b->show();
    } else if (value != b->mParam->value()) {
        b->mParam->set(static_cast<uint8_t>(value));
        b->show();
        b->send();
    } else if (!b->mParam->isKnown()) {
        // An equal value only confirms what was unknown, so it is shown but not sent.
        b->mParam->set(static_cast<uint8_t>(value));
        b->show();
    }
    return true;
}

void ControlBinding::onTextCommitted(int controller)
{
    for (ControlBinding* b = this; b; b = b->mNext.get()) {
        if (b->mController != controller || !b->mText) {
            continue;
        }
        const std::string text = b->mText->text();
        if (!b->mParam->isKnown() && text == kUnknownText) {
            return;
        }
        // Typing 200 stores 127.
        const int value = std::clamp(leadingNumber(text), 0, kMaxValue);
        if (b->mParam->set(static_cast<uint8_t>(value))) {
            b->send();
        }
        // Writes the stored number back even when it did not change, so the box does not keep text
        // that was clamped.
        b->showValue();
        return;
    }
}

void ControlBinding::onCheckClicked(int controller)
{
    for (ControlBinding* b = this; b; b = b->mNext.get()) {
        if (b->mController != controller || !b->mCheck) {
            continue;
        }
        const uint8_t value = b->mCheck->isChecked() ? kSwitchOn : 0;
        // A click that only makes the value known is not sent, because set reports a change of
        // value.
        if (b->mParam->set(value)) {
            b->send();
        }
        b->mCheck->setChecked(b->mParam->value() != 0);
        // The click made the parameter known: drop the "unknown" look.
        b->mCheck->setHighlight(false);
        return;
    }
}

// False means that no link from here on has this slider, so the caller can look elsewhere.
bool ControlBinding::onSliderMoved(const SliderControl& slider)
{
    for (ControlBinding* b = this; b; b = b->mNext.get()) {
        if (b->mSlider != &slider) {
            continue;
        }
        const int position = b->mSlider->position();
        if (position < 0 || position > kMaxValue) {
            b->mSlider->setPosition(b->mParam->isKnown() ? b->mParam->value()
                                                         : kUnknownSliderPosition);
        } else if (position == b->mParam->value()) {
            if (!b->mParam->isKnown()) {
                b->mParam->set(static_cast<uint8_t>(position));
                if (b->mText) {
                    b->mText->setText(std::to_string(position));
                }
            }
        } else {
            b->mParam->set(static_cast<uint8_t>(position));
            b->showValue();
            b->send();
        }
        return true;
    }
    return false;
}

void ControlBinding::copyFrom(const ParamValue& source, int controller)
{
    if (!source.isKnown()) {
        return;
    }
    ControlBinding* b = find(controller);
    if (!b) {
        return;
    }
    b->mParam->set(source.value());
    // Sent even when the value was the same, unlike the user's own edits.
    b->send();
    // Starts at the link just found, which matches at once, so only its controls are redrawn.
    b->refresh(controller);
}
