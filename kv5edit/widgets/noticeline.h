#pragma once
// The window's notice line: one line of text, right-aligned. A notice longer than the line
// (one naming a long path) shows its beginning and its end with an ellipsis between them,
// instead of losing its first words past the left edge; text() and what a screen reader
// reads stay whole.
#include <QLabel>

class NoticeLine : public QLabel
{
    Q_OBJECT
public:
    explicit NoticeLine(QWidget* parent = nullptr);

    // What the line shows of its text at its present width.
    [[nodiscard]] QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
