#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace pallwick {

// The symbol table as QML sees it; Symbol draws with it.
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList names READ names CONSTANT FINAL)

public:
    using QObject::QObject;

    Q_INVOKABLE bool has(const QString& name) const;
    // The text that draws the symbol in the symbol font; the missing-symbol
    // glyph for a name that is not in the table.
    Q_INVOKABLE QString glyph(const QString& name) const;
    QStringList names() const;
};

} // namespace pallwick
