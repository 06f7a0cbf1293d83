# Lays out the launcher as Pallwick.app, and signs it when a key is given:
#   cmake -DPROGRAM=... -DINFO_PLIST=... -DICON=... -DBUNDLE=.../Pallwick.app
#         [-DCODESIGN=pallwick-codesign -DKEY=key.pem -DCERT=cert.pem] -P LayOutBundle.cmake
#
# Pallwick.app/Contents/Info.plist
# Pallwick.app/Contents/MacOS/pallwick          (CFBundleExecutable)
# Pallwick.app/Contents/Resources/pallwick.png  (CFBundleIconFile)
foreach(required PROGRAM INFO_PLIST ICON BUNDLE)
    if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
        message(FATAL_ERROR "LayOutBundle.cmake needs -D${required}=")
    endif()
endforeach()
set(signing FALSE)
if(NOT "${KEY}" STREQUAL "" OR NOT "${CERT}" STREQUAL "")
    if("${KEY}" STREQUAL "" OR "${CERT}" STREQUAL "" OR "${CODESIGN}" STREQUAL "")
        message(FATAL_ERROR "Signing the bundle needs KEY, CERT and CODESIGN")
    endif()
    set(signing TRUE)
endif()

# Made beside the old one and swapped in, so a failed layout leaves no half bundle.
set(staged "${BUNDLE}.partial")
file(REMOVE_RECURSE "${staged}")
file(MAKE_DIRECTORY "${staged}/Contents/MacOS" "${staged}/Contents/Resources")
file(COPY_FILE "${INFO_PLIST}" "${staged}/Contents/Info.plist")
file(COPY_FILE "${PROGRAM}" "${staged}/Contents/MacOS/pallwick")
file(CHMOD "${staged}/Contents/MacOS/pallwick"
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY_FILE "${ICON}" "${staged}/Contents/Resources/pallwick.png")

if(signing)
    execute_process(COMMAND "${CODESIGN}" "${staged}" --key "${KEY}" --cert "${CERT}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        file(REMOVE_RECURSE "${staged}")
        message(FATAL_ERROR "Signing ${BUNDLE} failed")
    endif()
endif()

file(REMOVE_RECURSE "${BUNDLE}")
file(RENAME "${staged}" "${BUNDLE}")
