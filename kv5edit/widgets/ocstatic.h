/*
 * Joins a QLabel to the shared colour state and overrides painting so that the text background is
 * filled before the text.
 */
#pragma once
#include "widgets/ovbasecontrol.h"

#include <QLabel>

// A static text in the dialog's colours.
class OCStatic : public QLabel, public OvBaseControl
{
    Q_OBJECT
public:
    explicit OCStatic(QWidget* parent = nullptr);
    explicit OCStatic(const QString& text, QWidget* parent = nullptr);
    ~OCStatic() override;

protected:
    void applyColours() override;
    void paintEvent(QPaintEvent* event) override;
};
