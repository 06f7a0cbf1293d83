#pragma once

#include "ui/components/Appearance.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QWindow;

namespace pallwick {

// The palette and the motion setting as the views read them, for instance
// `color: Theme.ink`. Each object resolves them through the appearance of its
// window: the one set on the window (`Theme.appearance` on a Window, or
// Theme::of(window)->setAppearance() from C++), otherwise the desktop's own.
// An open window recolours as soon as that appearance changes.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Theme is an attached property")
    QML_ATTACHED(pallwick::Theme)
    Q_PROPERTY(pallwick::Appearance* appearance READ appearance WRITE setAppearance RESET resetAppearance NOTIFY
                   appearanceChanged FINAL)
    Q_PROPERTY(bool dark READ dark NOTIFY colorsChanged FINAL)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged FINAL)
    Q_PROPERTY(QColor ink READ ink NOTIFY colorsChanged FINAL)
    Q_PROPERTY(QColor ink2 READ ink2 NOTIFY colorsChanged FINAL)
    Q_PROPERTY(QColor ink3 READ ink3 NOTIFY colorsChanged FINAL)
    Q_PROPERTY(QColor line READ line NOTIFY colorsChanged FINAL)
    Q_PROPERTY(QColor surface READ surface NOTIFY colorsChanged FINAL)
    Q_PROPERTY(QColor caution READ caution NOTIFY colorsChanged FINAL)
    Q_PROPERTY(QColor cautionInk READ cautionInk NOTIFY colorsChanged FINAL)
    Q_PROPERTY(QColor onInk READ onInk NOTIFY colorsChanged FINAL)
    Q_PROPERTY(QColor alarm READ alarm CONSTANT FINAL)
    Q_PROPERTY(QColor quaternary READ quaternary NOTIFY colorsChanged FINAL)
    Q_PROPERTY(QColor quinary READ quinary NOTIFY colorsChanged FINAL)
    Q_PROPERTY(QColor tape READ tape CONSTANT FINAL)

public:
    explicit Theme(QObject* owner);

    static Theme* qmlAttachedProperties(QObject* object);
    // The theme of any object, made on first use. The module's types must be
    // registered (components::setUp).
    static Theme* of(QObject* object);

    // The appearance in force; null only once the application is closing.
    Appearance* appearance() const { return m_effective; }
    // Overrides the appearance for this object, and on a window for
    // everything shown in it. Not owned.
    void setAppearance(Appearance* appearance);
    void resetAppearance() { setAppearance(nullptr); }

    bool dark() const { return m_dark; }
    bool reduceMotion() const { return m_reduceMotion; }
    QColor ink() const;
    QColor ink2() const;
    QColor ink3() const;
    QColor line() const;
    QColor surface() const;
    QColor caution() const;
    QColor cautionInk() const;
    QColor onInk() const;
    QColor alarm() const;
    QColor quaternary() const;
    QColor quinary() const;
    QColor tape() const;

signals:
    void appearanceChanged();
    void colorsChanged();
    void reduceMotionChanged();

private:
    void followWindow(QWindow* window);
    void setUpstream(Theme* upstream);
    void rebind();
    void refresh();

    QObject* m_owner;
    QPointer<Appearance> m_override;
    QPointer<Theme> m_upstream;
    QPointer<Appearance> m_effective;
    QMetaObject::Connection m_upstreamConnection;
    QList<QMetaObject::Connection> m_appearanceConnections;
    bool m_dark = false;
    bool m_reduceMotion = false;
};

} // namespace pallwick
