#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pallwick {

// The program's type. Sizes are given in points, the same units as every
// other length in the views (device-independent pixels), so a 13-point label
// is 13 units high whatever the screen's dots per inch or scale factor.
//
// The system font is the desktop's default sans-serif. "Compressed width,
// heavy" is Roboto Condensed Bold (Debian: fonts-roboto-unhinted); symbols
// come from Material Design Icons (fonts-materialdesignicons-webfont). Both
// are loaded from where their packages install them.
class Typography : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QFont eyebrow READ eyebrowFont CONSTANT FINAL)

public:
    using QObject::QObject;

    // The system font at the given size and weight (QFont::Weight values,
    // Font.DemiBold in QML), with letter spacing in points.
    Q_INVOKABLE QFont system(qreal points, int weight = QFont::Normal, qreal letterSpacing = 0) const;
    // The compressed heavy face, in capitals.
    Q_INVOKABLE QFont compressed(qreal points, qreal letterSpacing = 0) const;
    // The symbol font, sized so that a symbol stands as tall as text of the
    // same size.
    Q_INVOKABLE QFont symbol(qreal points, int weight = QFont::Normal) const;

    // The eyebrow: 10.5-point bold capitals with 1.2 points of spacing.
    static QFont eyebrowFont();
    static QFont systemFont(qreal points, int weight = QFont::Normal, qreal letterSpacing = 0);
    static QFont compressedFont(qreal points, qreal letterSpacing = 0);
    static QFont symbolFont(qreal points, int weight = QFont::Normal);

    // Registers the two font files with the application and opens the faces
    // the views draw with first; safe to call again. False when the symbol
    // font is missing.
    static bool loadFonts();
    static bool symbolFontLoaded();
    // The font's point size that draws the given number of device-independent
    // pixels, as Qt converts points with the primary screen's logical DPI.
    static qreal pointSizeFor(qreal points);
};

} // namespace pallwick
