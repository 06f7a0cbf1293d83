/*
 * Resolves the palette colours and the motion setting for one object and signals when they change.
 * The appearance comes from the object's own override, else from the upstream theme (that of its
 * window, or of the nearest item or window above it), else from the system. rebind() picks that
 * source and listens to it; refresh() compares its values with the cached ones and signals the
 * differences. A new appearance on a window reaches its items through appearanceChanged, which
 * makes each downstream theme rebind.
 */
#include "ui/components/Theme.h"

#include "ui/components/Palette.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>
#include <QtQml/qqml.h>

namespace pallwick {

Theme::Theme(QObject* owner)
    : QObject(owner)
    , m_owner(owner)
{
    if (auto* item = qobject_cast<QQuickItem*>(owner)) {
        connect(item, &QQuickItem::windowChanged, this, &Theme::followWindow);
        // The signal reports later changes only, so the present window, which may be null, is
        // taken here.
        followWindow(item->window());
    } else if (!qobject_cast<QWindow*>(owner)) {
        // Anything else (a path, an animation) looks like the item or window
        // it belongs to.
        for (QObject* ancestor = owner ? owner->parent() : nullptr; ancestor; ancestor = ancestor->parent()) {
            if (qobject_cast<QQuickItem*>(ancestor) || qobject_cast<QWindow*>(ancestor)) {
                // This makes the ancestor's theme if it has none yet; an ancestor that is an item
                // then follows its own window.
                setUpstream(Theme::of(ancestor));
                break;
            }
        }
    }
    // Items have already been bound by followWindow(); for windows and other objects this is the
    // first binding.
    rebind();
}

Theme* Theme::qmlAttachedProperties(QObject* object)
{
    return new Theme(object);
}

Theme* Theme::of(QObject* object)
{
    return qobject_cast<Theme*>(qmlAttachedPropertiesObject<Theme>(object, true));
}

void Theme::setAppearance(Appearance* appearance)
{
    if (m_override == appearance)
        return;
    m_override = appearance;
    rebind();
}

void Theme::followWindow(QWindow* window)
{
    setUpstream(window ? Theme::of(window) : nullptr);
    rebind();
}

void Theme::setUpstream(Theme* upstream)
{
    if (m_upstream == upstream)
        return;
    // Without this, an item moved to another window would still rebind when the old window's
    // appearance changed.
    disconnect(m_upstreamConnection);
    m_upstream = upstream;
    if (upstream)
        m_upstreamConnection = connect(upstream, &Theme::appearanceChanged, this, &Theme::rebind);
}

void Theme::rebind()
{
    // The members are QPointers, already null by the time destroyed is emitted, so the rebind it
    // triggers passes over a deleted override and takes the next source.
    Appearance* target = m_override ? m_override.data()
                         : m_upstream ? m_upstream->appearance()
                                      : Appearance::system();
    if (target != m_effective) {
        for (const auto& connection : std::as_const(m_appearanceConnections))
            disconnect(connection);
        m_appearanceConnections.clear();
        m_effective = target;
        if (target) {
            m_appearanceConnections << connect(target, &Appearance::darkChanged, this, &Theme::refresh)
                                    << connect(target, &Appearance::reduceMotionChanged, this, &Theme::refresh)
                                    << connect(target, &QObject::destroyed, this, &Theme::rebind);
        }
        emit appearanceChanged();
    }
    refresh();
}

void Theme::refresh()
{
    // With no appearance left, the last colours and motion setting stay as they are.
    if (!m_effective)
        return;
    if (m_effective->dark() != m_dark) {
        m_dark = m_effective->dark();
        emit colorsChanged();
    }
    if (m_effective->reduceMotion() != m_reduceMotion) {
        m_reduceMotion = m_effective->reduceMotion();
        emit reduceMotionChanged();
    }
}

QColor Theme::ink() const { return Palette::ink.resolve(m_dark); }
QColor Theme::ink2() const { return Palette::ink2.resolve(m_dark); }
QColor Theme::ink3() const { return Palette::ink3.resolve(m_dark); }
QColor Theme::line() const { return Palette::line.resolve(m_dark); }
QColor Theme::surface() const { return Palette::surface.resolve(m_dark); }
QColor Theme::caution() const { return Palette::caution.resolve(m_dark); }
QColor Theme::cautionInk() const { return Palette::cautionInk.resolve(m_dark); }
QColor Theme::onInk() const { return Palette::onInk.resolve(m_dark); }
QColor Theme::alarm() const { return Palette::alarm(); }
QColor Theme::quaternary() const { return Palette::quaternary(m_dark); }
QColor Theme::quinary() const { return Palette::quinary(m_dark); }
QColor Theme::tape() const { return Palette::tape(); }

} // namespace pallwick
