// Every label, check box and button of the window and its four pages shows its whole text at
// the dialog font: the template sizes were made for another font, so a text that has grown
// is cut off silently unless a test measures it.
#include "settings/memorysettingsstore.h"
#include "sound/tabkv5.h"
#include "ui/kv5editdlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>

namespace {

// The width the text needs and the width the control gives it, in pixels.
struct Fit
{
    int needed = 0;
    int available = 0;
};

// A trailing blank is not seen, so a left-aligned label may cut it off; a right-aligned one
// would push its visible text out on the left instead.
QString visibleText(const QString& text, Qt::Alignment alignment)
{
    if (alignment & Qt::AlignRight)
        return text;
    QString trimmed = text;
    while (trimmed.endsWith(QLatin1Char(' ')))
        trimmed.chop(1);
    return trimmed;
}

Fit fitOf(const QWidget& widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        const QString text = visibleText(label->text(), label->alignment());
        return {label->fontMetrics().horizontalAdvance(text), label->contentsRect().width()};
    }
    const auto* button = qobject_cast<const QAbstractButton*>(&widget);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QStyle::SubElement contents = qobject_cast<const QCheckBox*>(button) != nullptr
                                            ? QStyle::SE_CheckBoxContents
                                            : QStyle::SE_PushButtonContents;
    const int available = button->style()->subElementRect(contents, &option, button).width();
    // Push buttons keep a margin on both sides of their text.
    const int margin = contents == QStyle::SE_PushButtonContents
                           ? 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button)
                           : 0;
    return {button->fontMetrics().horizontalAdvance(button->text()), available - margin};
}

// "pageKV5/ctl1086 "BD Rel.Time:" needs 70 px, has 40" for each control that cuts its text.
QStringList clippedTexts(const QWidget& root)
{
    QStringList clipped;
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->objectName().startsWith(QLatin1String("ctl")) || widget->isHidden())
            continue;
        if (qobject_cast<const QLabel*>(widget) == nullptr &&
            qobject_cast<const QAbstractButton*>(widget) == nullptr)
            continue;
        const Fit fit = fitOf(*widget);
        if (fit.needed > fit.available) {
            const QString text = qobject_cast<const QLabel*>(widget) != nullptr
                                     ? qobject_cast<const QLabel*>(widget)->text()
                                     : qobject_cast<const QAbstractButton*>(widget)->text();
            // Ids repeat between pages: the page names the control.
            const QWidget* page = widget->parentWidget();
            clipped << QStringLiteral("%1/%2 \"%3\" needs %4 px, has %5")
                           .arg(page->objectName(), widget->objectName(), text)
                           .arg(fit.needed)
                           .arg(fit.available);
        }
    }
    return clipped;
}

} // namespace

class TextFitTest : public QObject
{
    Q_OBJECT
private slots:
    void everyTextFitsInNormalAndDrumMode();
};

void TextFitTest::everyTextFitsInNormalAndDrumMode()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    // The stand-in "Version 2.1rev1" is selected at first start: a firmware with drum mode.
    QCOMPARE(dlg.firmwareType(), 2);
    auto* portamentoTime = dlg.soundPage().findChild<QLabel*>(QStringLiteral("ctl1086"));
    QCOMPARE(portamentoTime->text(), QStringLiteral("Time:"));
    QVERIFY2(clippedTexts(dlg).isEmpty(), qPrintable(clippedTexts(dlg).join(QStringLiteral("; "))));

    // "Second Mode" with the first waveform is the bass drum.
    dlg.soundPage().onControllerIn(3, 1);
    dlg.soundPage().onControllerIn(24, 0);
    QCOMPARE(portamentoTime->text(), QStringLiteral("BD Rel.Time:"));
    QVERIFY2(clippedTexts(dlg).isEmpty(), qPrintable(clippedTexts(dlg).join(QStringLiteral("; "))));
    // The longer label takes the room of the hidden "Portamento" box and ends where it ended.
    const int right = portamentoTime->geometry().right();

    dlg.soundPage().onControllerIn(24, 32);
    QCOMPARE(portamentoTime->text(), QStringLiteral("Time:"));
    QCOMPARE(portamentoTime->geometry().right(), right);
    QVERIFY2(clippedTexts(dlg).isEmpty(), qPrintable(clippedTexts(dlg).join(QStringLiteral("; "))));
}

QTEST_MAIN(TextFitTest)
#include "textfit_test.moc"
