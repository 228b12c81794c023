#pragma once

// A rectangle in the main window's client coordinates; right and bottom lie outside it.
struct KeyRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    [[nodiscard]] bool contains(int x, int y) const
    {
        return x >= left && x < right && y >= top && y < bottom;
    }
    friend bool operator==(const KeyRect&, const KeyRect&) = default;
};

// One key of the on-screen keyboard.
struct PianoKey
{
    KeyRect rect;
    bool white = true;
    bool pressed = false;
};
