# The launcher as an application bundle, Pallwick.app in the build tree:
# `cmake --build <dir> --target bundle`. Signed with the project's signing
# tool when a key and certificate are configured.
set(PALLWICK_BUNDLE_SIGNING_KEY "" CACHE FILEPATH "PEM private key that signs Pallwick.app; empty: unsigned")
set(PALLWICK_BUNDLE_SIGNING_CERT "" CACHE FILEPATH "PEM certificate of the key that signs Pallwick.app")
set(PALLWICK_BUNDLE ${CMAKE_BINARY_DIR}/Pallwick.app)
set(bundle_arguments
    -DPROGRAM=$<TARGET_FILE:pallwick>
    -DINFO_PLIST=${PALLWICK_PROGRAM_DIR}/Info.plist
    -DICON=${PROJECT_SOURCE_DIR}/src/app/icons/pallwick.png
    -DBUNDLE=${PALLWICK_BUNDLE})
if(PALLWICK_BUNDLE_SIGNING_KEY OR PALLWICK_BUNDLE_SIGNING_CERT)
    list(APPEND bundle_arguments -DCODESIGN=$<TARGET_FILE:pallwick-codesign>
        -DKEY=${PALLWICK_BUNDLE_SIGNING_KEY} -DCERT=${PALLWICK_BUNDLE_SIGNING_CERT})
endif()
add_custom_target(bundle
    COMMAND ${CMAKE_COMMAND} ${bundle_arguments} -P ${PROJECT_SOURCE_DIR}/cmake/LayOutBundle.cmake
    COMMENT "Laying out ${PALLWICK_BUNDLE}"
    VERBATIM)
add_dependencies(bundle pallwick)
if(PALLWICK_BUNDLE_SIGNING_KEY OR PALLWICK_BUNDLE_SIGNING_CERT)
    add_dependencies(bundle pallwick-codesign)
endif()
