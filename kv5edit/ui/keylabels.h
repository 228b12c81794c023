#pragma once
#include <QString>

#include <array>

// The characters printed on the 29 playing keys of the computer keyboard, so that the labels on
// the on-screen keys show what the user's own keyboard says. Read from the user's layout where
// the window system tells it (xkbcommon on Linux), the US layout otherwise.
class KeyLabels
{
public:
    [[nodiscard]] static KeyLabels usLayout();
    [[nodiscard]] static KeyLabels fromPlatform();

    // The label of a playing key's scan code; empty when its key prints nothing.
    [[nodiscard]] QString label(int scanCode) const;
    [[nodiscard]] bool followsUserLayout() const { return mUserLayout; }

private:
    static constexpr int kKeys = 29;
    std::array<QString, kKeys> mLabels;
    bool mUserLayout = false;
};
