/*
 * Checks the coloured widgets and their helpers by reading back palettes, returned brushes and
 * rendered pixels. The slots build their own widgets and share just the colour constants and the
 * process-wide control registry, which controls join when constructed and leave when destroyed. No
 * widget is put on screen: pixels come from grab() or from a painter on a small QImage. The later
 * slots cover dialog-unit scaling, the shortened notice line and creation of controls by id. The
 * class is run through runControlsTest, and a QApplication must exist before that call because the
 * slots create widgets.
 */
#include "widgets/controlregistry.h"
#include "widgets/dialogunits.h"
#include "widgets/noticeline.h"
#include "widgets/ocheckbox.h"
#include "widgets/ocsliderctrl.h"
#include "widgets/ocstatic.h"
#include "widgets/octabctrl.h"

#include <QAccessible>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTabBar>
#include <QTest>

#include <memory>

namespace {

constexpr ControlColour kBeige = rgbColour(210, 196, 148);
constexpr ControlColour kBlack = rgbColour(0, 0, 0);
// Spelled out again instead of converted from kBeige, so that toQColor is compared with an
// independent value.
const QColor kBeigeColour(210, 196, 148);

// Looks for an exact match, so a blended edge pixel of antialiased text does not count. QRect's
// bottom() and right() are inclusive, hence the <= in both loops; an empty area gives false. The
// area must lie inside the image.
bool hasColour(const QImage& image, const QRect& area, const QColor& colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Qt Test runs each private slot as one test. Q_OBJECT in a .cpp file is why the .moc file is
// included at the end.
class ControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void colourValueHasRedInTheLowByte()
    {
        // 210 is 0xD2, 196 is 0xC4 and 148 is 0x94; with red lowest and blue highest that makes
        // 0x94C4D2.
        QCOMPARE(kBeige, ControlColour{0x94C4D2});
        QCOMPARE(toQColor(kBeige), kBeigeColour);
        QCOMPARE(kDialogBackgroundColour, kBeige);

        QWidget page;
        applyDialogBackground(page);
        page.resize(10, 10);
        QCOMPARE(page.grab().toImage().pixelColor(5, 5), kBeigeColour);
    }

    void coloursReachThePaletteOfEveryControl()
    {
        // The controls are children of this stack widget, which deletes them even when a failed
        // check leaves the slot early.
        QWidget dialog;
        auto* label = new OCStatic(QStringLiteral("Velocity: "), &dialog);
        auto* box = new OCheckBox(QStringLiteral("use for MIDI in"), &dialog);
        auto* slider = new OCSliderCtrl(&dialog);
        auto* tabs = new OCTabCtrl(&dialog);
        // Each control is listed once per base class, so the loop can check the widget side and
        // set colours through the control side without casts.
        const QList<std::pair<QWidget*, OvBaseControl*>> controls{
            {label, label}, {box, box}, {slider, slider}, {tabs, tabs}};
        for (const auto& [widget, base] : controls) {
            // Filling must be off beforehand, otherwise the check after setBackgroundColour would
            // prove nothing.
            QVERIFY2(!widget->autoFillBackground(), qPrintable(widget->metaObject()->className()));
            base->setBackgroundColour(kBeige);
            QCOMPARE(widget->palette().color(QPalette::Window), kBeigeColour);
            QVERIFY(widget->autoFillBackground());
        }
        // The casts give the list a single element type, which the loop needs to deduce it. The
        // slider gets no text colour here.
        for (OvBaseControl* base : {static_cast<OvBaseControl*>(label), static_cast<OvBaseControl*>(box),
                                    static_cast<OvBaseControl*>(tabs)}) {
            base->setTextColour(rgbColour(1, 2, 3));
        }
        QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText), QColor(1, 2, 3));
        QCOMPARE(box->palette().color(QPalette::Inactive, QPalette::WindowText), QColor(1, 2, 3));
        // The tab control's text colour is looked for on its tab bar, the child that shows the
        // labels.
        QCOMPARE(tabs->tabBar()->palette().color(QPalette::Active, QPalette::WindowText), QColor(1, 2, 3));
        // The disabled group must not take the text colour, so a disabled box can still be told
        // from an enabled one.
        QVERIFY(box->palette().color(QPalette::Disabled, QPalette::WindowText) != QColor(1, 2, 3));

        for (QWidget* widget : {static_cast<QWidget*>(label), static_cast<QWidget*>(box)}) {
            widget->resize(200, 20);
            const QImage image = widget->grab().toImage();
            // The last pixel is far from the short text, so it shows background alone. It is taken
            // from the image's size because grab() may scale by the device pixel ratio.
            QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), kBeigeColour);
        }
    }

    void colourRequestFollowsTheTextColour()
    {
        OCStatic label;
        QImage canvas(4, 4, QImage::Format_RGB32);
        const QBrush defaultBrush(Qt::red);
        {
            // Each painter lives in its own block: it has to end before another may begin on the
            // same image, and each request then starts from default pen and background settings.
            QPainter painter(&canvas);
            QCOMPARE(label.onCtlColor(defaultBrush, painter, &label, CtlColorKind::Static), defaultBrush);
        }
        label.setBackgroundColour(kBeige);
        {
            QPainter painter(&canvas);
            QCOMPARE(label.onCtlColor(defaultBrush, painter, &label, CtlColorKind::Static).color(),
                     kBeigeColour);
        }
        // With a text colour set, the answer moves from the brush to the painter: the default
        // brush comes back, while the pen, opaque mode and background carry the colours. The text
        // background is beige because it was never set by itself and followed the control's
        // background.
        label.setTextColour(kBlack);
        {
            QPainter painter(&canvas);
            QCOMPARE(label.onCtlColor(defaultBrush, painter, &label, CtlColorKind::Static), defaultBrush);
            QCOMPARE(painter.pen().color(), QColor(Qt::black));
            QCOMPARE(painter.backgroundMode(), Qt::OpaqueMode);
            QCOMPARE(painter.background().color(), kBeigeColour);
        }
    }

    void textBackgroundSetFirstIsKeptByTheBackground()
    {
        OCStatic label;
        label.setTextBackgroundColour(rgbColour(9, 9, 9));
        label.setBackgroundColour(kBeige);
        // A second, different background shows that later changes also leave the explicit text
        // background alone.
        label.setBackgroundColour(rgbColour(1, 1, 1));
        QCOMPARE(label.textBackgroundColour(), rgbColour(9, 9, 9));
        QCOMPARE(label.brush()->color(), QColor(1, 1, 1));

        OCStatic following;
        following.setBackgroundColour(kBeige);
        QCOMPARE(following.textBackgroundColour(), kBeige);
        QCOMPARE(following.textColour(), kUnsetColour);
    }

    void opaqueTextBackgroundIsPainted()
    {
        QWidget dialog;
        // On a white parent, green can come only from the label's text background.
        dialog.setPalette(QPalette(Qt::white));
        auto* label = new OCStatic(QStringLiteral("Tempo: "), &dialog);
        label->resize(120, 30);
        label->setTextColour(kBlack);
        label->setTextBackgroundColour(rgbColour(0, 128, 0));
        const QImage image = label->grab().toImage();
        QVERIFY(hasColour(image, image.rect(), QColor(0, 128, 0)));
        // Only the area behind the text is green; the far corner of the label is not.
        QVERIFY(image.pixelColor(image.width() - 1, image.height() - 1) != QColor(0, 128, 0));
    }

    void registryKeepsOnePairPerControlAndStaysSorted()
    {
        ControlRegistry& registry = ControlRegistry::instance();
        // The registry outlives this slot, so counts are compared with the starting value instead
        // of with fixed numbers.
        const int before = registry.count();
        auto first = std::make_unique<OCStatic>();
        auto middle = std::make_unique<OCheckBox>();
        auto last = std::make_unique<OCSliderCtrl>();
        QCOMPARE(registry.count(), before + 3);
        // Registering a control again, or a null widget, must leave the count unchanged.
        registry.registerControl(middle.get(), middle.get());
        registry.registerControl(nullptr, middle.get());
        QCOMPARE(registry.count(), before + 3);
        QCOMPARE(registry.find(middle.get())->base, static_cast<OvBaseControl*>(middle.get()));

        // Destroy whichever lies in the middle of the sorted pairs.
        std::vector<QWidget*> order{first.get(), middle.get(), last.get()};
        std::sort(order.begin(), order.end());
        // After the reset this pointer dangles; the test uses it only as a lookup key.
        const QWidget* gone = order[1];
        if (gone == first.get()) {
            first.reset();
        } else if (gone == middle.get()) {
            middle.reset();
        } else {
            last.reset();
        }
        QCOMPARE(registry.count(), before + 2);
        QVERIFY(registry.find(gone) == nullptr);
        QVERIFY(registry.find(order[0]) != nullptr);
        QVERIFY(registry.find(order[2]) != nullptr);

        QWidget plain;
        QImage canvas(2, 2, QImage::Format_RGB32);
        QPainter painter(&canvas);
        // A widget that was never registered gets the default brush back.
        QCOMPARE(registry.colourFor(QBrush(Qt::blue), painter, &plain, CtlColorKind::Static),
                 QBrush(Qt::blue));
    }

    void highlightShowsTheUnknownLookAndAClickEndsIt()
    {
        OCheckBox box(QStringLiteral("Portamento"));
        box.setBackgroundColour(kBeige);
        box.setTextColour(kBlack);
        box.resize(120, 20);
        const QImage plain = box.grab().toImage();
        box.setHighlight(true);
        const QImage unknown = box.grab().toImage();
        QVERIFY(plain != unknown);
        QCOMPARE(box.checkState(), Qt::Unchecked);
        box.setChecked(true);
        QVERIFY(box.grab().toImage() == unknown); // the check state does not show through
        // Both the check state and the highlight must be undone before the picture can equal the
        // first one.
        box.setChecked(false);
        box.setHighlight(false);
        QVERIFY(box.grab().toImage() == plain);

        box.setHighlight(true);
        // The box is unchecked here, so one click both ends the highlight and checks it.
        box.click();
        QVERIFY(!box.isHighlighted());
        QVERIFY(box.isChecked());
    }

    void ownerDrawnTabIsFilledAndLabelled()
    {
        OCTabCtrl tabs;
        tabs.setBackgroundColour(kBeige);
        tabs.setTextColour(kBlack);
        tabs.setOwnerDrawnTabs(true);
        tabs.addTab(new QWidget, QStringLiteral("KV5"));
        tabs.addTab(new QWidget, QStringLiteral("Settings"));
        tabs.resize(400, 200);
        QImage canvas(100, 30, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        {
            QPainter painter(&canvas);
            tabs.drawTab(painter, 1, QRect(10, 5, 80, 20));
        }
        // The tab rectangle covers x 10 to 89 and y 5 to 24, so (11, 6) lies just inside it and
        // (5, 6) outside, where the canvas stays white.
        QCOMPARE(canvas.pixelColor(11, 6), kBeigeColour);
        QCOMPARE(canvas.pixelColor(5, 6), QColor(Qt::white));
        QVERIFY(hasColour(canvas, QRect(30, 10, 40, 12), QColor(Qt::black)));
        QVERIFY(!hasColour(canvas, QRect(10, 23, 80, 2), QColor(Qt::black))); // base line 2 up

        const QRect area = tabs.displayArea();
        QVERIFY(area.top() >= tabs.tabBar()->sizeHint().height());
        QVERIFY(tabs.rect().contains(area));
    }

    void dialogUnitsScaleByTheFontsBaseUnits()
    {
        const DialogUnits units(6, 13);
        // Horizontal units are quarters of the base width and vertical ones eighths of the base
        // height: 7 * 6 / 4 = 10.5 becomes 11, and 223 * 13 / 8 = 362.375 becomes 362.
        QCOMPARE(units.toPixels(QRect(7, 223, 106, 10)), QRect(11, 362, 159, 16));
        QCOMPARE(units.toPixels(QSize(661, 359)), QSize(992, 583));
        // -3 * 6 / 4 = -4.5 becomes -5: halves round away from zero.
        QCOMPARE(units.toPixelsX(-3), -5);

        QFont font = DialogUnits::templateFont();
        QCOMPARE(font.pointSize(), 8);
        const QFontMetrics metrics(font);
        const DialogUnits fromFont(font);
        const int letters = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        // The average width of the 52 letters, rounded: letters / 26 is twice the average, and
        // adding 1 before halving rounds it. A width of 338 gives 13, then 14 / 2 = 7.
        QCOMPARE(fromFont.baseUnitX(), (letters / 26 + 1) / 2);
        QCOMPARE(fromFont.baseUnitY(), metrics.height());
    }

    // A notice longer than its line keeps its first words and its end (the file it names)
    // on screen, with an ellipsis between; a screen reader gets it whole.
    void aLongNoticeShowsItsBeginningAndItsEnd()
    {
        const QString shortNotice = QStringLiteral("Saved.");
        const QString longNotice =
            QStringLiteral("Could not save /home/musician/Music/KV5/a folder with a long name/"
                           "another folder inside it/patches for the Tuesday gig.kv5: "
                           "the disk is full");
        NoticeLine line;
        line.resize(300, 20);
        line.setText(shortNotice);
        QCOMPARE(line.shownText(), shortNotice);

        line.setText(longNotice);
        // text() keeps the full notice; only shownText() is shortened.
        QCOMPARE(line.text(), longNotice);
        const QString shown = line.shownText();
        QVERIFY(shown.size() < longNotice.size());
        QVERIFY2(shown.startsWith(QStringLiteral("Could not")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("full")), qPrintable(shown));
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(line.fontMetrics().horizontalAdvance(shown) <= line.contentsRect().width());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&line);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->text(QAccessible::Name), longNotice);

        // What is drawn is what it says it shows, right-aligned as the line is.
        QLabel plain;
        plain.setAlignment(line.alignment());
        plain.resize(line.size());
        plain.setText(shown);
        QCOMPARE(line.grab().toImage(), plain.grab().toImage());

        // Wider, it shows more of the notice.
        line.resize(2000, 20);
        // The shortening follows the width: resizing alone brings the whole text back, without
        // another setText.
        QCOMPARE(line.shownText(), longNotice);
    }

    void controlsAreCreatedByIdAtTheirTemplateRectangle()
    {
        QWidget dialog;
        const DialogUnits units(6, 13);
        auto* box = units.create<OCheckBox>(&dialog, 1014, QRect(7, 223, 106, 10),
                                            QStringLiteral("Activate PC keyboard  input"));
        auto* list = units.create<QComboBox>(&dialog, 1060, QRect(44, 337, 114, 298));
        QCOMPARE(box->objectName(), QStringLiteral("ctl1014"));
        QCOMPARE(box->text(), QStringLiteral("Activate PC keyboard  input"));
        QCOMPARE(box->geometry(), QRect(11, 362, 159, 16));
        QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("ctl1060")), list);
        // 44 * 6 / 4 = 66, 337 * 13 / 8 = 547.625 becomes 548, and 114 * 6 / 4 = 171. The
        // template's height of 298 is not used for a combo box, which takes its size hint's height
        // instead.
        QCOMPARE(list->geometry(), QRect(66, 548, 171, list->sizeHint().height()));
    }
};

// Returns qExec's result, which is 0 when every check passed, so the caller can use it as the exit
// code.
int runControlsTest(int argc, char** argv)
{
    ControlsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "controls_test.moc"
