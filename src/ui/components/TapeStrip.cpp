#include "ui/components/TapeStrip.h"

#include "ui/components/Palette.h"
#include "ui/components/TornTape.h"

namespace pallwick {

TapeStrip::TapeStrip(QQuickItem* parent)
    : QQuickItem(parent)
    , m_tape(new TornTape(this))
{
    m_tape->setObjectName(QStringLiteral("tornTape"));
    setImplicitSize(stripWidth, stripHeight);
    m_tape->setSize({stripWidth, stripHeight});
    m_tape->setTransformOrigin(QQuickItem::Center);
    // The grey is the same in both appearances.
    m_tape->setColor(Palette::tape());
    place();
}

void TapeStrip::setPosition(Position position)
{
    if (m_position == position)
        return;
    m_position = position;
    place();
    emit positionChanged();
}

void TapeStrip::place()
{
    // Turning about the strip's own centre and then moving it is the same
    // as moving it and then turning it about its new centre.
    m_tape->setPosition(offset(m_position));
    m_tape->setRotation(tilt(m_position));
}

} // namespace pallwick
