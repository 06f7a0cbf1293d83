#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace pallwick {

// The desktop settings the views follow: light or dark, reduced motion and
// what a double click on a title bar does. This base class only holds the
// values; SystemAppearance keeps them in step with the desktop, and tests or
// previews set them by hand.
class Appearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged FINAL)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged FINAL)
    Q_PROPERTY(DoubleClickAction doubleClickAction READ doubleClickAction WRITE setDoubleClickAction NOTIFY
                   doubleClickActionChanged FINAL)

public:
    // What a double click on a window's title bar does on this desktop.
    enum DoubleClickAction { Zoom, Minimize, DoNothing };
    Q_ENUM(DoubleClickAction)

    explicit Appearance(QObject* parent = nullptr);

    bool dark() const { return m_dark; }
    void setDark(bool dark);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);
    DoubleClickAction doubleClickAction() const { return m_doubleClickAction; }
    void setDoubleClickAction(DoubleClickAction action);

    // The desktop's own settings, made on first use (a QGuiApplication must
    // exist) and owned by the application; null once it has gone.
    static Appearance* system();

signals:
    void darkChanged();
    void reduceMotionChanged();
    void doubleClickActionChanged();

private:
    bool m_dark = false;
    bool m_reduceMotion = false;
    DoubleClickAction m_doubleClickAction = Zoom;
};

} // namespace pallwick
