#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace pallwick {

class TornTape;

// A grey strip of tape stuck across a card's top corner. Its own frame is
// the 46 x 13 point rectangle anchored at the corner; the strip is drawn
// turned about its centre, -7 degrees on the left and +6 on the right, and
// moved 6 points up and 18 towards the card's middle. It takes no clicks and
// is hidden from accessibility.
class TapeStrip : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Position position READ position WRITE setPosition NOTIFY positionChanged FINAL)

public:
    enum Position { Left, Right };
    Q_ENUM(Position)

    static constexpr qreal stripWidth = 46;
    static constexpr qreal stripHeight = 13;

    explicit TapeStrip(QQuickItem* parent = nullptr);

    Position position() const { return m_position; }
    void setPosition(Position position);

    static qreal tilt(Position position) { return position == Left ? -7 : 6; }
    // Offset of the strip from the frame, towards the card's middle and up.
    static QPointF offset(Position position) { return {position == Left ? 18.0 : -18.0, -6.0}; }

signals:
    void positionChanged();

private:
    void place();

    Position m_position = Left;
    TornTape* m_tape;
};

} // namespace pallwick
