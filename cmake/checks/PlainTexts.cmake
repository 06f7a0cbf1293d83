cmake_minimum_required(VERSION 3.25)
# Fails when a view has a Text (or TextEdit, Label, TextArea) without
# `textFormat: Text.PlainText`: Qt's default guesses rich text from the text
# itself, so a catalog name holding markup would fetch its pictures and draw
# its fonts and links. A fixed text of ours that really uses styling says so
# with "fixed styled text of ours" in a comment inside its block. Run as
# `cmake -DSOURCE_DIR=... -P PlainTexts.cmake`.
file(GLOB_RECURSE files "${SOURCE_DIR}/src/ui/*.qml")
file(GLOB more "${SOURCE_DIR}/src/selfupdate/*.qml")
list(APPEND files ${more})
list(SORT files)

set(violations "")
foreach(file ${files})
    file(READ "${file}" content)
    # One list item per line, whatever the line holds.
    string(REPLACE "\\" "<backslash>" content "${content}")
    string(REPLACE ";" "<semicolon>" content "${content}")
    string(REPLACE "[" "<open>" content "${content}")
    string(REPLACE "]" "<close>" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")

    set(depth 0)
    set(number 0)
    # The Text blocks open around the current line: the depth outside each,
    # its first line and whether it is plain (or marked as styled text of ours).
    set(open_depths "")
    set(open_lines "")
    set(open_plain "")
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        string(REGEX REPLACE "\"[^\"]*\"" "\"\"" code "${line}")
        string(REGEX REPLACE "'[^']*'" "''" code "${code}")
        string(REGEX REPLACE "//.*$" "" code "${code}")

        list(LENGTH open_depths open_count)
        if(open_count GREATER 0)
            list(GET open_depths -1 top)
            math(EXPR inside "${top} + 1")
            if((depth EQUAL inside AND code MATCHES "^[ \t]*textFormat:[ \t]*(Text|TextEdit)\\.PlainText[ \t]*$")
               OR line MATCHES "//.*fixed styled text of ours")
                list(POP_BACK open_plain)
                list(APPEND open_plain TRUE)
            endif()
        endif()

        if(code MATCHES "^[ \t]*([A-Za-z_.]+:[ \t]*)?([A-Za-z]+\\.)?(Text|TextEdit|Label|TextArea)[ \t]*{")
            list(APPEND open_depths ${depth})
            list(APPEND open_lines ${number})
            if(code MATCHES "textFormat:[ \t]*(Text|TextEdit)\\.PlainText")
                list(APPEND open_plain TRUE)
            else()
                list(APPEND open_plain FALSE)
            endif()
        endif()

        string(REGEX MATCHALL "{" opens "${code}")
        string(REGEX MATCHALL "}" closes "${code}")
        list(LENGTH opens opened)
        list(LENGTH closes closed)
        math(EXPR depth "${depth} + ${opened} - ${closed}")

        # Blocks that closed on this line.
        list(LENGTH open_depths open_count)
        while(open_count GREATER 0)
            list(GET open_depths -1 top)
            if(depth GREATER top)
                break()
            endif()
            list(POP_BACK open_depths)
            list(POP_BACK open_lines start)
            list(POP_BACK open_plain plain)
            if(NOT plain)
                file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
                list(APPEND violations "${relative}:${start}")
            endif()
            list(LENGTH open_depths open_count)
        endwhile()
    endforeach()
endforeach()

if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "Texts without textFormat: Text.PlainText:\n  ${text}")
endif()
message(STATUS "Every text of the views is shown as plain text")
