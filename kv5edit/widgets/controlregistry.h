#pragma once
#include "widgets/ovbasecontrol.h"

#include <cstdint>
#include <vector>

// Finds the colour state of a coloured control from the control itself, so that a colour
// request can be answered by the control's own colours. One for the process; controls register
// at construction and leave at destruction. Only the UI thread uses it.
class ControlRegistry
{
public:
    struct Pair
    {
        const QWidget* control;
        OvBaseControl* base;
    };

    [[nodiscard]] static ControlRegistry& instance();

    // A control that is already registered, or a missing control or base, changes nothing.
    void registerControl(const QWidget* control, OvBaseControl* base);
    void unregisterControl(const QWidget* control);
    [[nodiscard]] const Pair* find(const QWidget* control) const;
    // The control's onCtlColor, or the default brush for a control that is not registered.
    QBrush colourFor(const QBrush& defaultBrush, QPainter& painter, QWidget* control,
                     CtlColorKind kind) const;
    [[nodiscard]] int count() const { return static_cast<int>(mPairs.size()); }

private:
    [[nodiscard]] static uintptr_t identity(const QWidget* control)
    {
        return reinterpret_cast<uintptr_t>(control);
    }

    // Sorted by the control's identity: colour requests come with every repaint.
    std::vector<Pair> mPairs;
};
