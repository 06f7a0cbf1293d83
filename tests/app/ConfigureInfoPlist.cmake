# The launcher's Info.plist as the build makes it, from the given settings:
#   cmake [-DPALLWICK_UPDATE_FEED_URL=…] [-DPALLWICK_UPDATE_PUBLIC_KEY=…] [-DVERSION=…]
#         -DSOURCE_DIR=… -DOUT=… -P ConfigureInfoPlist.cmake
set(PROJECT_VERSION 0.1.0)
if(DEFINED VERSION)
    set(PROJECT_VERSION ${VERSION})
endif()
include(${SOURCE_DIR}/cmake/BuildSettings.cmake)
configure_file(${SOURCE_DIR}/src/app/Info.plist.in ${OUT} @ONLY)
