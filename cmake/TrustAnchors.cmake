# The certificates a bundle's code signature must chain to, built into the
# program. Without any, no signature meets the requirement and nothing can be
# installed: a build fails closed until the maker's anchors are configured.
set(PALLWICK_TRUST_ANCHORS "" CACHE FILEPATH
    "PEM file of one or more trust-anchor certificates for code signatures (empty: none)")

set(PALLWICK_TRUST_ANCHORS_LITERAL "\"\"")
set(PALLWICK_TRUST_ANCHORS_SIZE 0)
if(PALLWICK_TRUST_ANCHORS)
    set(anchors_file "${PALLWICK_TRUST_ANCHORS}")
    if(NOT IS_ABSOLUTE "${anchors_file}")
        get_filename_component(anchors_file "${anchors_file}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
    endif()
    if(NOT EXISTS "${anchors_file}" OR IS_DIRECTORY "${anchors_file}")
        message(FATAL_ERROR "PALLWICK_TRUST_ANCHORS '${PALLWICK_TRUST_ANCHORS}' is not a file")
    endif()
    file(READ "${anchors_file}" anchors_text)
    string(FIND "${anchors_text}" "-----BEGIN CERTIFICATE-----" anchors_begin)
    if(anchors_begin EQUAL -1)
        message(FATAL_ERROR "PALLWICK_TRUST_ANCHORS '${anchors_file}' holds no PEM certificate")
    endif()
    # Every byte as an escape, so the literal is exact whatever the file holds.
    file(READ "${anchors_file}" anchors_hex HEX)
    string(LENGTH "${anchors_hex}" anchors_hex_length)
    math(EXPR PALLWICK_TRUST_ANCHORS_SIZE "${anchors_hex_length} / 2")
    set(anchors_literal "")
    set(anchors_offset 0)
    while(anchors_offset LESS anchors_hex_length)
        string(SUBSTRING "${anchors_hex}" ${anchors_offset} 32 anchors_chunk)
        string(REGEX REPLACE "(..)" "\\\\x\\1" anchors_chunk "${anchors_chunk}")
        string(APPEND anchors_literal "\n    \"${anchors_chunk}\"")
        math(EXPR anchors_offset "${anchors_offset} + 32")
    endwhile()
    set(PALLWICK_TRUST_ANCHORS_LITERAL "${anchors_literal}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${anchors_file}")
endif()

configure_file(${PROJECT_SOURCE_DIR}/src/install/BuildTrustAnchors.h.in
    ${CMAKE_BINARY_DIR}/generated/install/BuildTrustAnchors.h @ONLY)
