#pragma once
// What a control binding needs of the sound page's controls. The page's widgets
// implement these; the binding never sees the toolkit.
#include <string>

class TextControl
{
public:
    virtual ~TextControl() = default;
    [[nodiscard]] virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
};

// A slider is identified by the address of its SliderControl.
class SliderControl
{
public:
    virtual ~SliderControl() = default;
    [[nodiscard]] virtual int position() const = 0;
    virtual void setPosition(int position) = 0;
};

class CheckControl
{
public:
    virtual ~CheckControl() = default;
    [[nodiscard]] virtual bool isChecked() const = 0;
    virtual void setChecked(bool checked) = 0;
    // The "unknown" look of a check box whose parameter the editor does not know.
    virtual void setHighlight(bool on) = 0;
};
