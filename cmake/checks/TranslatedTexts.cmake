cmake_minimum_required(VERSION 3.25)
# Fails when the model or a view shows a literal English text that does not go
# through translation: a string literal holding words (letters, a space,
# letters) or a capitalised word, outside tr/qsTr/translate/QT_TRANSLATE_NOOP.
# A line that carries a text that is not for the user says so with
# "not user text" in a comment. Run as `cmake -DSOURCE_DIR=... -P TranslatedTexts.cmake`.
set(violations "")
foreach(folder library ui cli)
    file(GLOB_RECURSE files "${SOURCE_DIR}/src/${folder}/*.cpp" "${SOURCE_DIR}/src/${folder}/*.h"
         "${SOURCE_DIR}/src/${folder}/*.qml")
    foreach(file ${files})
        file(STRINGS "${file}" lines)
        set(number 0)
        foreach(line IN LISTS lines)
            math(EXPR number "${number} + 1")
            if(line MATCHES "^[ \t]*(//|\\*)" OR line MATCHES "not user text"
               OR line MATCHES "#include" OR line MATCHES "(qsTr|tr|translate|QT_TRANSLATE_NOOP|QT_TR_NOOP|qsTranslate)\\(")
                continue()
            endif()
            if(file MATCHES "\\.qml$")
                set(pattern "\"[^\"]*[A-Za-z][.,!?']? [A-Za-z][^\"]*\"")
            else()
                set(pattern "(QStringLiteral|QLatin1String|QString::fromUtf8|QString)\\(\"([^\"]*[A-Za-z][.,!?']? [A-Za-z][^\"]*|[A-Z][a-z]+)\"\\)|u\"[^\"]*[A-Za-z] [A-Za-z][^\"]*\"_s")
            endif()
            if(line MATCHES "${pattern}")
                file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
                string(STRIP "${line}" shown)
                list(APPEND violations "${relative}:${number}: ${shown}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "User texts that bypass translation:\n  ${text}")
endif()
message(STATUS "Every user text goes through translation")
