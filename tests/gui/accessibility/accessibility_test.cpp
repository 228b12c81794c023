// The window as a screen reader sees it: every control found through the accessibility
// interfaces, as assistive technology walks them, must say what it is, report its value
// where it has one and be reachable with the Tab key.
#include "settings/memorysettingsstore.h"
#include "ui/aboutdlg.h"
#include "ui/kv5editdlg.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::PageTabList:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

bool isRanged(QAccessible::Role role)
{
    return role == QAccessible::Slider || role == QAccessible::SpinBox ||
           role == QAccessible::Dial || role == QAccessible::ProgressBar;
}

// Controls whose role shows a value: a name equal to it names nothing.
bool showsAValue(QAccessible::Role role)
{
    return role == QAccessible::ComboBox || role == QAccessible::EditableText ||
           role == QAccessible::SpinBox || role == QAccessible::Slider;
}

QString describe(QAccessibleInterface* iface)
{
    const QObject* object = iface->object();
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(object != nullptr ? QString::fromLatin1(object->metaObject()->className())
                               : QStringLiteral("item"),
             iface->text(QAccessible::Name),
             object != nullptr ? object->objectName() : QString());
}

// The widgets the Tab key goes through from the window, once round.
QSet<const QWidget*> tabChain(QWidget& window)
{
    QSet<const QWidget*> chain;
    QWidget* w = &window;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isEnabled())
            chain.insert(w);
        w = w->nextInFocusChain();
    } while (w != &window);
    return chain;
}

struct Walk
{
    QStringList problems;
    QStringList controls; // every interactive control seen, once, with its name
    QSet<QString> seen;
    QSet<const QWidget*> chain;

    void visit(QAccessibleInterface* iface, const QString& where)
    {
        if (iface == nullptr || !iface->isValid())
            return;
        const QAccessible::State state = iface->state();
        if (state.invisible || state.offscreen)
            return;
        const QAccessible::Role role = iface->role();
        if (isInteractive(role))
            check(iface, role, state, where);
        for (int i = 0; i < iface->childCount(); ++i)
            visit(iface->child(i), where);
    }

    void check(QAccessibleInterface* iface, QAccessible::Role role, QAccessible::State state,
               const QString& where)
    {
        const QString name = iface->text(QAccessible::Name).trimmed();
        const QString what = describe(iface);
        const QString key = iface->object() != nullptr
                                ? QString::number(reinterpret_cast<quintptr>(iface->object()))
                                : what;
        if (seen.contains(key))
            return;
        seen.insert(key);
        controls << QStringLiteral("%1: %2").arg(where, what);
        if (name.isEmpty())
            problems << QStringLiteral("%1: %2 has no name").arg(where, what);
        else if (name.endsWith(QLatin1Char(':')) || name.contains(QLatin1Char('&')))
            problems << QStringLiteral("%1: %2 is named with its label's marks").arg(where, what);
        else if (showsAValue(role) && name == iface->text(QAccessible::Value).trimmed())
            problems << QStringLiteral("%1: %2 is named only by its value").arg(where, what);
        if (isRanged(role) && iface->valueInterface() == nullptr)
            problems << QStringLiteral("%1: %2 reports no value").arg(where, what);
        auto* widget = qobject_cast<QWidget*>(iface->object());
        if (widget != nullptr && !state.disabled && role != QAccessible::PageTabList) {
            const QWidget* takesFocus = widget->focusProxy() != nullptr ? widget->focusProxy()
                                                                         : widget;
            if (!chain.contains(takesFocus))
                problems << QStringLiteral("%1: %2 cannot be reached with Tab").arg(where, what);
        }
    }
};

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        mData = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", QFile::encodeName(mData->path()));
    }
    void everyControlOfEveryPageSaysWhatItIs();
    void theAboutBoxSaysWhatItIs();

private:
    std::unique_ptr<QTemporaryDir> mData;
};

void AccessibilityTest::everyControlOfEveryPageSaysWhatItIs()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    Walk walk;
    walk.chain = tabChain(dlg);
    const char* pageNames[CKV5EditDlg::kTabCount] = {"KV5", "Settings", "Mapping", "Speech",
                                                     "Library"};
    for (int page = 0; page < CKV5EditDlg::kTabCount; ++page) {
        dlg.switchPage(page);
        walk.visit(QAccessible::queryAccessibleInterface(&dlg),
                   QString::fromLatin1(pageNames[page]));
    }
    const qsizetype total = walk.controls.size();
    if (qEnvironmentVariableIsSet("KV5_ACCESSIBILITY_LIST"))
        qInfo().noquote() << walk.controls.join(QLatin1Char('\n'));
    qInfo("%lld interactive controls on the five pages and around them, %lld problems", total,
          walk.problems.size());
    QVERIFY2(walk.problems.isEmpty(), qPrintable(walk.problems.join(QLatin1Char('\n'))));
}

void AccessibilityTest::theAboutBoxSaysWhatItIs()
{
    CAboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    Walk walk;
    walk.chain = tabChain(about);
    walk.visit(QAccessible::queryAccessibleInterface(&about), QStringLiteral("About"));
    QVERIFY2(walk.problems.isEmpty(), qPrintable(walk.problems.join(QLatin1Char('\n'))));
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
