#pragma once
#include <QBrush>
#include <QColor>

#include <cstdint>
#include <optional>

class QPainter;
class QRect;
class QWidget;

// A colour as the dialogs keep it: 24 bits, red in the low byte.
using ControlColour = uint32_t;
// Marks a colour that was never set; lies outside every 24-bit colour.
inline constexpr ControlColour kUnsetColour = 0xBAADF00D;

[[nodiscard]] constexpr ControlColour rgbColour(int red, int green, int blue)
{
    return static_cast<ControlColour>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
[[nodiscard]] QColor toQColor(ControlColour colour);

// Every dialog of the editor: beige behind everything, black text.
inline constexpr ControlColour kDialogBackgroundColour = rgbColour(210, 196, 148);
inline constexpr ControlColour kDialogTextColour = rgbColour(0, 0, 0);
// Gives a dialog or page its own background colour (the controls take theirs one by one).
void applyDialogBackground(QWidget& dialog);

class OvBaseControl;
// Gives a coloured control the dialog's colours: its background, black text.
void applyDialogColours(OvBaseControl& control);

// The kind of control that asks for its colours.
enum class CtlColorKind
{
    Static,
    Button,
    ScrollBar
};

// Colour state shared by the coloured controls (slider, static text, tab control, check box).
// The window system's own controls paint grey backgrounds; these carry the dialogs' beige and
// black text. Each colour change is applied to the widget's palette, and a control with a
// background colour fills its whole rectangle with it before it paints (autoFillBackground):
// without one it paints no background at all. The colour request of the text (onCtlColor)
// takes a QPainter as its paint context.
class OvBaseControl
{
public:
    OvBaseControl() = default;
    OvBaseControl(const OvBaseControl&) = delete;
    OvBaseControl& operator=(const OvBaseControl&) = delete;
    virtual ~OvBaseControl() = default;

    // With no text colour: the control's own brush, or the default brush when it has none.
    // With a text colour: sets it as the painter's pen, draws text opaque on the text
    // background colour (transparent when that is unset) and returns the default brush.
    virtual QBrush onCtlColor(const QBrush& defaultBrush, QPainter& painter, QWidget* control,
                              CtlColorKind kind);

    // The text background follows the background colour until it is set on its own.
    void setBackgroundColour(ControlColour colour);
    void setTextColour(ControlColour colour);
    void setTextBackgroundColour(ControlColour colour);

    [[nodiscard]] ControlColour backgroundColour() const { return mBackground; }
    [[nodiscard]] ControlColour textColour() const { return mText; }
    [[nodiscard]] ControlColour textBackgroundColour() const { return mTextBackground; }
    // The brush of the background colour; none until a background colour is set.
    [[nodiscard]] const std::optional<QBrush>& brush() const { return mBrush; }

protected:
    // Gives the widget its colours; called after every change.
    virtual void applyColours() = 0;
    // Background colour to the window role and filled behind the whole widget, text colour to
    // the text roles of the active and inactive states (disabled text keeps its grey).
    void applyPalette(QWidget& widget) const;
    // Asks the control registry for the text colours of the widget, as the dialogs answer a
    // control's colour request, and fills textRect when the answer is opaque text.
    void paintTextBackground(QWidget& widget, const QRect& textRect, CtlColorKind kind) const;

private:
    std::optional<QBrush> mBrush;
    ControlColour mBackground = kUnsetColour;
    ControlColour mText = kUnsetColour;
    ControlColour mTextBackground = kUnsetColour;
};
