/*
 * Keeps a progress bar's optional fraction, works out the measures for drawing it, and presents it
 * to assistive technology. A value from QML passes through toFraction, and an absent result means
 * indeterminate progress throughout: the text reads as working, the state is busy and no value
 * interface is offered. The accessible object stores nothing itself; it reads the element at each
 * query, so the two can't disagree.
 */
#include "ui/components/ProgressElement.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleValueInterface>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace pallwick {

namespace {

// The platform's line dash of 0.01 points that, with round caps, draws one
// dot per period.
constexpr qreal dashOn = 0.01;

// Describes one bar as a read-only leaf: it reports no children, so whatever is drawn inside stays
// out of the accessible tree.
class ProgressAccessible final : public QAccessibleObject, public QAccessibleValueInterface {
public:
    explicit ProgressAccessible(ProgressElement* element)
        : QAccessibleObject(element)
    {
    }

    ProgressElement* element() const { return static_cast<ProgressElement*>(object()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must be made to the value interface's own base: with two base classes its
        // address differs from that of the object. An indeterminate bar has no number, so it falls
        // through to the base class.
        if (type == QAccessible::ValueInterface && element()->determinate())
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    QWindow* window() const override { return element()->window(); }

    QAccessibleInterface* parent() const override
    {
        // The nearest enclosing item that is itself an accessible element,
        // else the window.
        QQuickWindow* window = element()->window();
        for (QQuickItem* item = element()->parentItem(); item; item = item->parentItem()) {
            // The content item ends the walk, so that a bar with no accessible ancestor reports
            // the window as its parent.
            if (window && item == window->contentItem())
                break;
            if (QAccessibleInterface* candidate = QAccessible::queryAccessibleInterface(item))
                return candidate;
        }
        return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
    }

    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return element()->valueText();
        // Looked up by name at run time, as the class declares no such property; where the object
        // has none, the name is empty.
        if (type == QAccessible::Name)
            return element()->property("accessibleName").toString();
        return {};
    }

    QAccessible::Role role() const override { return QAccessible::ProgressBar; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !element()->isVisible();
        state.readOnly = true;
        if (!element()->determinate())
            state.busy = true;
        return state;
    }

    QRect rect() const override
    {
        ProgressElement* item = element();
        if (!item->window() || !item->isVisible())
            return {};
        // Goes through scene coordinates, which are relative to the window, to reach the screen
        // coordinates accessibility expects. Without a window there is no such mapping, hence the
        // empty rectangle above.
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QRect(item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    QVariant currentValue() const override
    {
        const auto fraction = element()->fractionValue();
        // Scaled to the 0 to 100 range given below: 0.42 gives 42, and 1.3 is held at 100.
        return fraction ? QVariant(std::clamp(*fraction, 0.0, 1.0) * 100.0) : QVariant();
    }
    void setCurrentValue(const QVariant&) override { }
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0; }
};

QAccessibleInterface* accessibleFactory(const QString&, QObject* object)
{
    if (auto* element = qobject_cast<ProgressElement*>(object))
        return new ProgressAccessible(element);
    // Null lets the factories installed earlier answer for other objects.
    return nullptr;
}

} // namespace

ProgressElement::ProgressElement(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Installed once the first bar exists, which is after Qt Quick's own
    // factory: the newest factory is asked first.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QVariant ProgressElement::fraction() const
{
    return m_fraction ? QVariant(*m_fraction) : QVariant();
}

void ProgressElement::setFraction(const QVariant& value)
{
    const std::optional<double> fraction = toFraction(value);
    // Two absent values compare equal, so replacing undefined with null sends no signal.
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    emit fractionChanged();
}

std::optional<double> ProgressElement::toFraction(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    // Text that holds a number converts too; anything that doesn't convert counts as absent, not
    // as 0.
    const double number = value.toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

QString ProgressElement::valueText(std::optional<double> fraction)
{
    // Not-a-number and infinities carry no amount to read.
    if (!fraction || !std::isfinite(*fraction * 100.0))
        return tr("Working");
    // llround rounds halves away from zero.
    return tr("%1 percent").arg(static_cast<long long>(std::llround(*fraction * 100.0)));
}

qreal ProgressElement::fillWidth(const QVariant& fraction, qreal width, qreal height) const
{
    double value = toFraction(fraction).value_or(0.0);
    // Comparisons with not-a-number are false, so the clamp below would let it through. Infinities
    // need no such step: they clamp to 0 or 1.
    if (std::isnan(value))
        value = 0.0;
    // In a bar 200 wide and 6 high, 0.5 fills 100, while 0.01 would fill 2 and is widened to 6.
    return std::max(height, width * std::clamp(value, 0.0, 1.0));
}

int ProgressElement::dotCount(qreal width, qreal height) const
{
    if (height <= 0 || width < height)
        return 0;
    // The first dot takes one height, and each further one needs a whole pitch: at 200 by 6 the
    // pitch is 15.01, 194 / 15.01 is 12.9, so 12 more fit and the count is 13.
    return int(std::floor((width - height) / dotPitch(height))) + 1;
}

qreal ProgressElement::dotPitch(qreal height) const
{
    return dashOn + 2.5 * height;
}

} // namespace pallwick
