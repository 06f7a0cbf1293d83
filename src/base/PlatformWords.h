#pragma once

#include <QString>

// The words for the system and the machine in user-visible texts. The texts
// were first written for the Mac; on this platform they read "Linux", "this
// computer" and "Your computer". Every text that names them takes them from
// here.
namespace pallwick::PlatformWords {

// The system's name before a version: "Linux".
QString system();
// Inside a sentence: "this computer".
QString thisComputer();
// At the start of a sentence: "This computer".
QString thisComputerAtStart();
// At the start of a sentence: "Your computer".
QString yourComputerAtStart();

} // namespace pallwick::PlatformWords
