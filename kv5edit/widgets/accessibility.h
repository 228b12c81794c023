#pragma once
// What a screen reader needs from the editor's windows: the interfaces of the controls the
// window system knows nothing about, names for the controls from the labels beside them, a
// Tab order that follows the reading order, and notices that are spoken.
#include <QString>

class QLabel;
class QWidget;

namespace Accessibility {

// Makes the editor's own controls known to assistive technology: the up-down control as a
// spin button, the activity lights as indicators, the sliders with the unit of their value.
// Safe to call more than once.
void installFactory();

// The name a label gives its control: the text without mnemonic marks, without the colon
// and the blanks around it ("Program: " names "Program", "&Velocity:" names "Velocity").
[[nodiscard]] QString nameFromLabel(const QString& text);

// Names each control inside the container that has no text of its own (text box, combo box,
// slider, list, up-down control) after the label it follows on its row, the way a sighted
// user reads it: a label names every such control up to the next label or captioned control,
// so that a slider and its number field share their parameter's name. The first of them is
// the label's buddy. Controls that already have a name keep it; a control no label precedes
// stays unnamed and is named by its page.
void nameControlsByLabels(QWidget& container);

// Gives a label a new text and the controls it names their new name (a page whose labels
// change with the firmware's mode).
void setLabelText(QLabel& label, const QString& text);

// Orders the Tab chain of the container's controls as a page is read: row by row from the
// top, left to right within a row; the controls inside a group box are read together, where
// the group box begins.
void orderByReading(QWidget& container);

// The unit a slider's value is spoken with ("BPM", "%"); none: the bare number.
void setValueUnit(QWidget& slider, const QString& unit);

// Shows a notice in the label and tells assistive technology, once, that the label's name
// changed, so that a screen reader speaks it, also when it repeats the notice before. An
// empty text clears the label.
void showAnnounced(QLabel& label, const QString& text);

} // namespace Accessibility
