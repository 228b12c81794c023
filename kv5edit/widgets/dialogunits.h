#pragma once
#include <QRect>
#include <QString>
#include <QWidget>

#include <type_traits>

class QFont;

// Lays dialogs out from their templates: positions and sizes in dialog units, converted with
// the dialog font's base units (x: average character width / 4, y: character height / 8).
// Every control is named "ctl<id>" so that tests, accessibility tools and screenshots find it.
class DialogUnits
{
public:
    // Base units of the font: the average width of the 52 letters, rounded, and the height.
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseUnitX, int baseUnitY);

    // The template font "MS Shell Dlg" 8: the application's general font at 8 points.
    [[nodiscard]] static QFont templateFont();
    [[nodiscard]] static QString controlName(int id);

    [[nodiscard]] int baseUnitX() const { return mBaseUnitX; }
    [[nodiscard]] int baseUnitY() const { return mBaseUnitY; }
    [[nodiscard]] int toPixelsX(int dialogUnits) const;
    [[nodiscard]] int toPixelsY(int dialogUnits) const;
    // A template rectangle (x, y, width, height) in dialog units; each value is converted on
    // its own, as dialogs are built from templates, so equal sizes stay equal.
    [[nodiscard]] QRect toPixels(const QRect& dialogRect) const;
    [[nodiscard]] QSize toPixels(const QSize& dialogSize) const;

    // Places a widget at a template rectangle. A drop-down list's template height includes its
    // open list; the list is placed at its closed height.
    void place(QWidget& widget, const QRect& dialogRect) const;

    // Creates a control of the template: named "ctl<id>", with its text where the control has
    // one, placed at its template rectangle.
    template <class Control>
    Control* create(QWidget* parent, int id, const QRect& dialogRect,
                    const QString& text = QString()) const
    {
        static_assert(std::is_base_of_v<QWidget, Control>);
        auto* control = new Control(parent);
        control->setObjectName(controlName(id));
        if constexpr (requires { control->setText(text); }) {
            if (!text.isEmpty()) {
                control->setText(text);
            }
        }
        place(*control, dialogRect);
        return control;
    }

private:
    int mBaseUnitX;
    int mBaseUnitY;
};
