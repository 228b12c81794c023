#pragma once
// The on-screen keyboard as assistive technology sees it: one control whose children are its
// keys, each a toggle button named by its note ("C 4", "C sharp 4") that is pressed (checked)
// while its note sounds and plays when pressed.
class QAccessibleInterface;
class QObject;
class QString;

namespace PianoKeyboardAccessible {

// Makes the keyboard's view known to assistive technology; safe to call more than once.
void installFactory();

} // namespace PianoKeyboardAccessible
