/*
 * Each function looks up its fixed English words when called, all under one translation context,
 * so a translator installed later takes effect at the next call.
 */
#include "base/PlatformWords.h"

#include <QCoreApplication>

namespace pallwick::PlatformWords {

QString system()
{
    return QCoreApplication::translate("PlatformWords", "Linux");
}

QString thisComputer()
{
    return QCoreApplication::translate("PlatformWords", "this computer");
}

QString thisComputerAtStart()
{
    return QCoreApplication::translate("PlatformWords", "This computer");
}

QString yourComputerAtStart()
{
    return QCoreApplication::translate("PlatformWords", "Your computer");
}

} // namespace pallwick::PlatformWords
