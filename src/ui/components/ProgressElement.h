#pragma once

#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pallwick {

// The measures and the accessible element behind ProgressBar: one element
// with the progress-bar role whose value reads "Working" or "42 percent",
// with every part drawn inside it hidden.
class ProgressElement : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // A number; absent (undefined or null) for indeterminate progress.
    Q_PROPERTY(QVariant fraction READ fraction WRITE setFraction RESET resetFraction NOTIFY fractionChanged FINAL)
    Q_PROPERTY(bool determinate READ determinate NOTIFY fractionChanged FINAL)
    Q_PROPERTY(QString valueText READ valueText NOTIFY fractionChanged FINAL)

public:
    explicit ProgressElement(QQuickItem* parent = nullptr);

    QVariant fraction() const;
    void setFraction(const QVariant& fraction);
    void resetFraction() { setFraction({}); }
    bool determinate() const { return m_fraction.has_value(); }
    QString valueText() const { return valueText(m_fraction); }
    std::optional<double> fractionValue() const { return m_fraction; }

    // Width of the filled capsule: never narrower than the bar is high, the
    // full width from a fraction of 1 on.
    Q_INVOKABLE qreal fillWidth(const QVariant& fraction, qreal width, qreal height) const;
    // Round dots one bar-height across, centres 2.5 bar-heights apart, from
    // half a height in to half a height before the end.
    Q_INVOKABLE int dotCount(qreal width, qreal height) const;
    Q_INVOKABLE qreal dotPitch(qreal height) const;

    static std::optional<double> toFraction(const QVariant& value);
    static QString valueText(std::optional<double> fraction);

signals:
    void fractionChanged();

private:
    std::optional<double> m_fraction;
};

} // namespace pallwick
