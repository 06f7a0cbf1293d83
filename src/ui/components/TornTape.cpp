/*
 * Paints a strip of tape as one filled polygon with notched ends. outline() derives the points
 * from a rectangle, and paint() asks for them at the item's current size, so the notches scale
 * with the item.
 */
#include "ui/components/TornTape.h"

#include <QPainter>
#include <QPainterPath>

namespace pallwick {

TornTape::TornTape(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void TornTape::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

QList<QPointF> TornTape::outline(const QRectF& rect)
{
    const qreal minX = rect.left();
    const qreal maxX = rect.right();
    const qreal minY = rect.top();
    const qreal maxY = rect.bottom();
    // Four steps of t make up the height, and i is how far a notch cuts in: a 46 by 13 strip has t
    // = 3.25 and i = 1.61.
    const qreal t = 0.25 * rect.height();
    const qreal i = 0.035 * rect.width();
    return {
        {minX, minY},
        {maxX, minY},
        {maxX - i, minY + 0.5 * t},
        {maxX, minY + 1 * t},
        {maxX, minY + 1.5 * t},
        {maxX, minY + 2 * t},
        {maxX - i, minY + 2.5 * t},
        {maxX, minY + 3 * t},
        {maxX, minY + 3.5 * t},
        {maxX, minY + 4 * t},
        {minX, maxY},
        {minX + i, minY + 3.5 * t},
        {minX, minY + 3 * t},
        {minX, minY + 2.5 * t},
        {minX, minY + 2 * t},
        {minX + i, minY + 1.5 * t},
        {minX, minY + 1 * t},
        {minX, minY + 0.5 * t},
        {minX, minY},
    };
}

void TornTape::paint(QPainter* painter)
{
    const QList<QPointF> points = outline(QRectF(0, 0, width(), height()));
    QPainterPath path(points.first());
    // Starts at 1 because the path was constructed at the first point.
    for (qsizetype index = 1; index < points.size(); ++index)
        path.lineTo(points[index]);
    path.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, m_color);
}

} // namespace pallwick
