/*
 * Holds three desktop settings and signals a change only when a setter brings a different value,
 * so writing the current value again stops there. The shared instance is made by the first call
 * that finds an application object.
 */
#include "ui/components/Appearance.h"

#include "ui/components/SystemAppearance.h"

#include <QGuiApplication>
#include <QPointer>

namespace pallwick {

Appearance::Appearance(QObject* parent)
    : QObject(parent)
{
}

void Appearance::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    emit darkChanged();
}

void Appearance::setReduceMotion(bool reduceMotion)
{
    if (m_reduceMotion == reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    emit reduceMotionChanged();
}

void Appearance::setDoubleClickAction(DoubleClickAction action)
{
    if (m_doubleClickAction == action)
        return;
    m_doubleClickAction = action;
    emit doubleClickActionChanged();
}

Appearance* Appearance::system()
{
    // Owned by the application object so that it goes before the D-Bus
    // connection it listens on.
    static QPointer<Appearance> instance;
    static bool made = false;
    // The flag guards creation, not the pointer: after the application has deleted the object the
    // pointer reads null, and a second one must not be made.
    if (!made && qApp) {
        instance = new SystemAppearance(qApp);
        made = true;
    }
    return instance;
}

} // namespace pallwick
