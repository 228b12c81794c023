#include "widgets/accessibility.h"

#include "widgets/activitylight.h"
#include "widgets/ocheckbox.h"
#include "widgets/updownctrl.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <algorithm>
#include <vector>

namespace {

constexpr const char* kValueUnitProperty = "kv5ValueUnit";

// A caption as it is read: "&&" is a written ampersand, a single one marks the mnemonic.
QString withoutMnemonics(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
}

QString withUnit(const QWidget& widget, int value)
{
    const QString unit = widget.property(kValueUnitProperty).toString();
    return unit.isEmpty() ? QString::number(value) : QStringLiteral("%1 %2").arg(value).arg(unit);
}

// A slider of the pages: its value with the unit the page shows beside it; a value set by
// assistive technology moves it as the user does, so that the page sends it.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit SliderAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return withUnit(*slider(), slider()->value());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant& value) override
    {
        // As a move by the user: the page sends what the slider now shows.
        slider()->setSliderPosition(value.toInt());
    }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }

private:
    QAbstractSlider* slider() const { return static_cast<QAbstractSlider*>(widget()); }
};

// The up-down control is one spin button: its value, one step up or down as its arrows do.
// The arrows themselves are left out; the text box beside it takes the keys.
class UpDownAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit UpDownAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(upDown()->value());
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& name) override
    {
        if (name == increaseAction())
            upDown()->stepBy(1);
        else if (name == decreaseAction())
            upDown()->stepBy(-1);
    }
    QVariant currentValue() const override { return upDown()->value(); }
    void setCurrentValue(const QVariant& value) override
    {
        upDown()->stepBy(value.toInt() - upDown()->value());
    }
    QVariant maximumValue() const override { return upDown()->maximum(); }
    QVariant minimumValue() const override { return upDown()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    UpDownCtrl* upDown() const { return static_cast<UpDownCtrl*>(widget()); }
};

// An activity light: an indicator that is on while its port passes messages.
class LightAccessible : public QAccessibleWidget
{
public:
    explicit LightAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Indicator) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<ActivityLight*>(widget())->isLit();
        return s;
    }
};

// A coloured check box: while the editor does not know its parameter it is drawn half-filled,
// and told as partly checked.
class CheckBoxAccessible : public QAccessibleWidget
{
public:
    explicit CheckBoxAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::CheckBox)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return withoutMnemonics(box()->text());
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = box()->isChecked() && !box()->isHighlighted();
        s.checkStateMixed = box()->isHighlighted();
        return s;
    }
    QStringList actionNames() const override { return {toggleAction(), setFocusAction()}; }
    void doAction(const QString& name) override
    {
        if (name == toggleAction() || name == pressAction())
            box()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    OCheckBox* box() const { return static_cast<OCheckBox*>(widget()); }
};

// A combo box named by what it chooses, as on every other platform, with the shown choice as
// its value and its text, where a screen reader reads what a control displays: the window
// system's own interface names it by the choice alone on this one.
class ComboAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ComboAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return combo()->currentText();
        if (t == QAccessible::Name) {
            const QString name = QAccessibleWidget::text(t);
            return name.isEmpty() ? combo()->currentText() : name;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view()->isVisible();
        return s;
    }
    // The list it opens.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child != nullptr && child->object() == combo()->view() ? 0 : -1;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QStringList actionNames() const override
    {
        return {showMenuAction(), pressAction(), setFocusAction()};
    }

    // The shown choice as read-only text.
    QString text(int startOffset, int endOffset) const override
    {
        return combo()->currentText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(combo()->currentText().size()); }
    void selection(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction()) {
            if (combo()->view()->isVisible())
                combo()->hidePopup();
            else
                combo()->showPopup();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* controlFactory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr)
        return nullptr;
    if (className == QLatin1String("OCSliderCtrl"))
        return new SliderAccessible(widget);
    // An editable combo box keeps the window system's interface, with its text box.
    if (className == QLatin1String("QComboBox") && !static_cast<QComboBox*>(widget)->isEditable())
        return new ComboAccessible(widget);
    if (className == QLatin1String("OCheckBox"))
        return new CheckBoxAccessible(widget);
    if (className == QLatin1String("UpDownCtrl"))
        return new UpDownAccessible(widget);
    if (className == QLatin1String("ActivityLight"))
        return new LightAccessible(widget);
    return nullptr;
}

// A control that takes the keyboard or the mouse and shows no text of its own to name it.
bool needsALabel(const QWidget& w)
{
    if (qobject_cast<const QAbstractButton*>(&w) != nullptr)
        return static_cast<const QAbstractButton&>(w).text().isEmpty();
    return qobject_cast<const QLineEdit*>(&w) != nullptr ||
           qobject_cast<const QComboBox*>(&w) != nullptr ||
           qobject_cast<const QAbstractSlider*>(&w) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(&w) != nullptr ||
           qobject_cast<const QAbstractItemView*>(&w) != nullptr ||
           qobject_cast<const UpDownCtrl*>(&w) != nullptr;
}

// A control that names itself and ends what the label before it names.
bool isCaptioned(const QWidget& w)
{
    if (auto* b = qobject_cast<const QAbstractButton*>(&w))
        return !b->text().isEmpty();
    if (auto* g = qobject_cast<const QGroupBox*>(&w))
        return !g->title().isEmpty();
    return false;
}

// Whether the widget is a part of another control (a combo box's text box, a list's
// scroll bar) rather than a control of the container, or lies on a page of a tab widget in
// it, which is named and read on its own.
bool isPartOfAControl(const QWidget& w, const QWidget& container)
{
    for (const QWidget* p = w.parentWidget(); p != nullptr && p != &container;
         p = p->parentWidget()) {
        // A scroll area around controls leaves them the container's; a list's or a text
        // box's own viewport does not.
        if (qobject_cast<const QAbstractItemView*>(p) != nullptr ||
            qobject_cast<const QPlainTextEdit*>(p) != nullptr ||
            qobject_cast<const QTextEdit*>(p) != nullptr ||
            qobject_cast<const QComboBox*>(p) != nullptr ||
            qobject_cast<const QAbstractSpinBox*>(p) != nullptr ||
            qobject_cast<const QAbstractButton*>(p) != nullptr ||
            qobject_cast<const QLineEdit*>(p) != nullptr ||
            qobject_cast<const UpDownCtrl*>(p) != nullptr ||
            qobject_cast<const QStackedWidget*>(p) != nullptr)
            return true;
    }
    return false;
}

// The controls a label names, kept with the label so that they follow its text.
class NamedByLabel : public QObject
{
public:
    explicit NamedByLabel(QLabel& label) : QObject(&label) { setObjectName(kName); }
    static NamedByLabel& of(QLabel& label)
    {
        // Found by its name: the class has no meta-object of its own to be found by.
        if (auto* existing = label.findChild<QObject*>(kName, Qt::FindDirectChildrenOnly))
            return *static_cast<NamedByLabel*>(existing);
        return *new NamedByLabel(label);
    }
    std::vector<QPointer<QWidget>> controls;

private:
    static constexpr QLatin1StringView kName{"kv5NamedByLabel"};
};

struct Placed
{
    QWidget* widget;
    QRect rect; // in the container's coordinates
};

QRect rectIn(const QWidget& w, const QWidget& container)
{
    return QRect(w.mapTo(&container, QPoint(0, 0)), w.size());
}

bool sameRow(const QRect& a, const QRect& b)
{
    const int top = std::max(a.top(), b.top());
    const int bottom = std::min(a.bottom(), b.bottom());
    // Overlapping by at least half of the shorter one.
    return bottom - top + 1 >= std::min(a.height(), b.height()) / 2;
}

} // namespace

namespace Accessibility {

void installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(controlFactory);
        return true;
    }();
    (void)installed;
}

QString nameFromLabel(const QString& text)
{
    QString name = withoutMnemonics(text).trimmed();
    while (name.endsWith(QLatin1Char(':')))
        name = name.left(name.size() - 1).trimmed();
    return name;
}

void nameControlsByLabels(QWidget& container)
{
    std::vector<Placed> labels;
    std::vector<Placed> captioned;
    std::vector<Placed> unnamed;
    for (QWidget* w : container.findChildren<QWidget*>()) {
        if (w->isWindow() || isPartOfAControl(*w, container))
            continue;
        const QRect r = rectIn(*w, container);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!nameFromLabel(label->text()).isEmpty())
                labels.push_back({w, r});
        } else if (isCaptioned(*w)) {
            captioned.push_back({w, r});
        } else if (needsALabel(*w) && w->accessibleName().isEmpty()) {
            unnamed.push_back({w, r});
        }
    }
    // The controls from left to right, so that the first a label names becomes its buddy.
    std::sort(unnamed.begin(), unnamed.end(),
              [](const Placed& a, const Placed& b) { return a.rect.left() < b.rect.left(); });
    for (const Placed& control : unnamed) {
        // The nearest label or captioned control that begins left of the control on its row.
        const Placed* nearest = nullptr;
        bool nearestIsLabel = false;
        auto consider = [&](const std::vector<Placed>& list, bool isLabel) {
            for (const Placed& p : list) {
                if (p.rect.left() >= control.rect.left() || !sameRow(p.rect, control.rect))
                    continue;
                if (nearest == nullptr || p.rect.left() > nearest->rect.left()) {
                    nearest = &p;
                    nearestIsLabel = isLabel;
                }
            }
        };
        consider(labels, true);
        consider(captioned, false);
        if (nearest == nullptr || !nearestIsLabel)
            continue;
        auto* label = static_cast<QLabel*>(nearest->widget);
        control.widget->setAccessibleName(nameFromLabel(label->text()));
        NamedByLabel::of(*label).controls.emplace_back(control.widget);
        if (label->buddy() == nullptr)
            label->setBuddy(control.widget);
    }
}

void setLabelText(QLabel& label, const QString& text)
{
    label.setText(text);
    for (const QPointer<QWidget>& control : NamedByLabel::of(label).controls) {
        if (control)
            control->setAccessibleName(nameFromLabel(text));
    }
}

void orderByReading(QWidget& container)
{
    // The controls the Tab key reaches now, in their current order. A tab widget's pages are
    // one stop of the container: entered at its tabs, left after its pages' last control,
    // their own order kept.
    struct Stop
    {
        QWidget* entry;
        QWidget* exit;
        QRect rect; // where it is read, in the container's coordinates
        int group = -1;
    };
    std::vector<Placed> groups;
    for (QGroupBox* g : container.findChildren<QGroupBox*>())
        groups.push_back({g, rectIn(*g, container)});
    std::vector<Stop> stops;
    for (QWidget* w = container.nextInFocusChain(); w != &container; w = w->nextInFocusChain()) {
        if (!container.isAncestorOf(w) || (w->focusPolicy() & Qt::TabFocus) == 0 ||
            w->focusProxy() != nullptr)
            continue;
        if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget());
            tabs != nullptr && w == tabs->tabBar()) {
            stops.push_back({w, w, rectIn(*w, container)});
            continue;
        }
        QTabWidget* inTabs = nullptr;
        for (QWidget* p = w->parentWidget(); p != nullptr && p != &container; p = p->parentWidget())
            if (auto* t = qobject_cast<QTabWidget*>(p))
                inTabs = t;
        if (inTabs != nullptr) {
            for (Stop& stop : stops)
                if (stop.entry == inTabs->tabBar())
                    stop.exit = w;
            continue;
        }
        if (isPartOfAControl(*w, container))
            continue;
        Stop stop{w, w, rectIn(*w, container)};
        // A group box's controls are read where the group box begins, its title.
        for (size_t g = 0; g < groups.size(); ++g) {
            if (groups[g].rect.contains(stop.rect.center())) {
                stop.group = static_cast<int>(g);
                break;
            }
        }
        stops.push_back(stop);
    }
    if (stops.size() < 2)
        return;

    auto readAt = [&](const Stop& s) {
        if (s.group < 0)
            return s.rect;
        const QRect& g = groups[static_cast<size_t>(s.group)].rect;
        return QRect(g.topLeft(), QSize(g.width(), s.rect.height()));
    };
    // Rows from the top: the highest stop not yet placed begins a row, and every stop that
    // begins above its middle joins it (a list beside a column of buttons is read before
    // them). Within a row, left to right; within a group box, its own rows.
    std::stable_sort(stops.begin(), stops.end(), [&](const Stop& a, const Stop& b) {
        return readAt(a).top() < readAt(b).top();
    });
    std::vector<std::vector<Stop>> rows;
    for (const Stop& s : stops) {
        if (rows.empty()) {
            rows.emplace_back(1, s);
            continue;
        }
        const QRect leader = readAt(rows.back().front());
        if (readAt(s).top() < leader.top() + leader.height() / 2)
            rows.back().push_back(s);
        else
            rows.emplace_back(1, s);
    }
    std::vector<Stop> order;
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(), [&](const Stop& a, const Stop& b) {
            if (a.group != b.group || a.group < 0)
                return readAt(a).left() < readAt(b).left();
            if (!sameRow(a.rect, b.rect))
                return a.rect.center().y() < b.rect.center().y();
            return a.rect.left() < b.rect.left();
        });
        order.insert(order.end(), row.begin(), row.end());
    }
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1].exit, order[i].entry);
}

void setValueUnit(QWidget& slider, const QString& unit)
{
    slider.setProperty(kValueUnitProperty, unit);
}

void showAnnounced(QLabel& label, const QString& text)
{
    // The label is named by its notice itself: a label's own name change is told only when
    // its text differs, and its name then follows the text without a second event.
    if (text.isEmpty()) {
        label.clear();
        label.setAccessibleName(QString());
        return;
    }
    const bool repeated = label.accessibleName() == text;
    label.setAccessibleName(text);
    label.setText(text);
    if (repeated) {
        QAccessibleEvent event(&label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace Accessibility
