/*
 * Teaches QtDBus to write and read the structures of the tray protocols. Each type has a pair of
 * operators that go through its fields in the same order, and that order is the wire signature, so
 * the two must change together. registerDBusTypes makes the operators known to QtDBus and has to
 * run before the types are used in calls or signals. The menu layout is the one recursive type:
 * its children travel as variants that hold the same structure.
 */
#include "ui/menubar/DBusTypes.h"

#include <QDBusMetaType>
#include <QDBusVariant>

namespace pallwick {

void registerDBusTypes()
{
    // The initialiser of a function's static runs once, even with several threads, so later calls
    // do nothing. The value itself only gives the lambda something to initialise.
    static const bool registered = [] {
        qDBusRegisterMetaType<IconPixmap>();
        // QtDBus looks up each type by its own registration, so the lists are registered beside
        // their elements.
        qDBusRegisterMetaType<IconPixmapList>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<DBusMenuLayout>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        return true;
    }();
    Q_UNUSED(registered);
}

QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.icon << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.icon >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayout& layout)
{
    argument.beginStructure();
    argument << layout.id << layout.properties;
    // av: each child wrapped in a variant of its own.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    // Writing a child's variant runs this operator again for that child, down to items without
    // children. For those the array is still opened and closed, so the signature stays the same.
    for (const DBusMenuLayout& child : layout.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayout& layout)
{
    argument.beginStructure();
    argument >> layout.id >> layout.properties;
    // The target may already hold children, and the loop below only appends.
    layout.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        const QVariant value = child.variant();
        // A structure inside a variant arrives from the bus still packed as a QDBusArgument; the
        // cast unpacks it with this same operator, one level down. Otherwise the variant already
        // holds a finished layout.
        if (value.canConvert<QDBusArgument>())
            layout.children.append(qdbus_cast<DBusMenuLayout>(value.value<QDBusArgument>()));
        else
            layout.children.append(value.value<DBusMenuLayout>());
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& keys)
{
    argument.beginStructure();
    argument << keys.id << keys.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& keys)
{
    argument.beginStructure();
    argument >> keys.id >> keys.names;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event)
{
    argument.beginStructure();
    // The wrapper makes the field a "v" on the wire, whatever type the data has. The data must
    // hold a value, as D-Bus has no empty variant.
    argument << event.id << event.eventId << QDBusVariant(event.data) << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event)
{
    argument.beginStructure();
    // Read through the wrapper for the same reason; the event then keeps the plain value inside.
    QDBusVariant data;
    argument >> event.id >> event.eventId >> data >> event.timestamp;
    event.data = data.variant();
    argument.endStructure();
    return argument;
}

} // namespace pallwick
