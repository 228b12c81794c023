/*
 * Converts template measures to pixels by scaling them with two base units, taken from a font or
 * given directly. Every conversion goes through mulDiv(), and place() applies the result to a
 * widget.
 */
#include "widgets/dialogunits.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>

#include <cstdint>

namespace {

// value * numerator / denominator rounded half away from zero, as dialog templates are scaled.
int mulDiv(int value, int numerator, int denominator)
{
    // The 64-bit product cannot overflow. Division truncates towards zero, so half is added with
    // the product's sign: 7 * 6 / 4 gives (42 + 2) / 4 = 11, and -7 gives -11.
    const int64_t product = static_cast<int64_t>(value) * numerator;
    const int64_t half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

} // namespace

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing the 52 letters' width by 26 gives twice the average; adding 1 before halving rounds
    // it: 338 / 26 = 13, then 14 / 2 = 7.
    mBaseUnitX = (width / 26 + 1) / 2;
    mBaseUnitY = metrics.height();
}

DialogUnits::DialogUnits(int baseUnitX, int baseUnitY)
    : mBaseUnitX(baseUnitX), mBaseUnitY(baseUnitY)
{
}

QFont DialogUnits::templateFont()
{
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

QString DialogUnits::controlName(int id)
{
    return QStringLiteral("ctl%1").arg(id);
}

int DialogUnits::toPixelsX(int dialogUnits) const
{
    return mulDiv(dialogUnits, mBaseUnitX, 4);
}

int DialogUnits::toPixelsY(int dialogUnits) const
{
    return mulDiv(dialogUnits, mBaseUnitY, 8);
}

QRect DialogUnits::toPixels(const QRect& dialogRect) const
{
    return QRect(toPixelsX(dialogRect.x()), toPixelsY(dialogRect.y()),
                 toPixelsX(dialogRect.width()), toPixelsY(dialogRect.height()));
}

QSize DialogUnits::toPixels(const QSize& dialogSize) const
{
    return QSize(toPixelsX(dialogSize.width()), toPixelsY(dialogSize.height()));
}

void DialogUnits::place(QWidget& widget, const QRect& dialogRect) const
{
    QRect rect = toPixels(dialogRect);
    if (const auto* dropDown = qobject_cast<const QComboBox*>(&widget)) {
        // The hint is read once, so a font set afterwards does not change the height.
        rect.setHeight(dropDown->sizeHint().height());
    }
    widget.setGeometry(rect);
}
