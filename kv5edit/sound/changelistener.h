#pragma once

class ParamValue;

// Receives the changes of a sound program. A program is the listener of its own
// parameters and passes both facts on to one listener of its own (the main dialog, which
// hands them to the sound page).
class ChangeListener
{
public:
    virtual ~ChangeListener() = default;

    // The known state of source changed. A parameter calls its program with itself as
    // source; a program calls its listener with itself and its new all-known state.
    virtual void onKnownChanged(const void* source, bool known) = 0;
    // The value of the parameter source changed, or it became known.
    virtual void onValueChanged(const ParamValue& source) = 0;
};
