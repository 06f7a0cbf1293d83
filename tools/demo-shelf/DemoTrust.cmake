# cmake -DANCHOR=anchor.pem -DTEAM_FILE=team.txt -DOUTPUT=DemoTrust.cpp -P DemoTrust.cmake
#
# Writes the trust a test build of the headless front end links with: the
# demo identity's anchor and team instead of the build settings'. Only test
# programs are linked with it; the shipped front end links BuiltInTrust.cpp.
file(READ "${ANCHOR}" anchor_hex HEX)
string(REGEX REPLACE "(..)" "\\\\x\\1" anchor_escaped "${anchor_hex}")
file(READ "${TEAM_FILE}" team)
string(STRIP "${team}" team)
if(NOT team MATCHES "^[A-Z0-9]+$")
    message(FATAL_ERROR "${TEAM_FILE} does not hold a team identifier")
endif()
set(text "// Generated from the demo identity by DemoTrust.cmake; do not edit.
#include \"app/CompositionRoot.h\"

namespace pallwick {

CodeTrust linkedTrust()
{
    static const char anchors[] = \"${anchor_escaped}\";
    return {std::string(anchors, sizeof anchors - 1), QStringLiteral(\"${team}\")};
}

} // namespace pallwick
")
# Rewritten only when it changes, so an unchanged identity rebuilds nothing.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY)
