#pragma once
#include "widgets/ovbasecontrol.h"

#include <QCheckBox>

// A check box in the dialog's colours. Its highlight state shows that the parameter behind it
// is unknown (the instrument cannot be asked): the box is drawn sunken and half-filled while
// its check state stays as set. A click by the user ends the highlight, as a click ends the
// pushed state of a button.
class OCheckBox : public QCheckBox, public OvBaseControl
{
    Q_OBJECT
public:
    explicit OCheckBox(QWidget* parent = nullptr);
    explicit OCheckBox(const QString& text, QWidget* parent = nullptr);
    ~OCheckBox() override;

    void setHighlight(bool highlight);
    [[nodiscard]] bool isHighlighted() const { return mHighlight; }

protected:
    void applyColours() override;
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    bool mHighlight = false;
};
