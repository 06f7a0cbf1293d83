cmake_minimum_required(VERSION 3.25)
# Fails when the translation template in the repository is not what lupdate
# makes of the sources today. Run as
# `cmake -DSOURCE_DIR=... -DLUPDATE=... -DSCRATCH=... -P TranslationTemplate.cmake`.
file(MAKE_DIRECTORY "${SCRATCH}")
set(made "${SCRATCH}/pallwick.ts")
file(REMOVE "${made}")
execute_process(
    COMMAND "${LUPDATE}" -silent -extensions cpp,h,qml -locations none -no-obsolete "${SOURCE_DIR}/src" -ts "${made}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed (${status})")
endif()
file(READ "${made}" expected)
file(READ "${SOURCE_DIR}/translations/pallwick.ts" kept)
if(NOT expected STREQUAL kept)
    message(FATAL_ERROR "translations/pallwick.ts is out of date: build the target translation_template and commit it")
endif()
message(STATUS "The translation template holds every text of the sources")
