# Build-time identity of the launcher. These are the only places where the
# maker's site and signing team are configured.
set(PALLWICK_SITE_URL "https://pallwick.example" CACHE STRING
    "The maker's website: https, the site host, no path")
set(PALLWICK_TEAM_ID "0000000000" CACHE STRING
    "The maker's code-signing team identifier (10 upper-case letters or digits)")
set(PALLWICK_COPYRIGHT "Copyright © 2026 Pallwick" CACHE STRING
    "Copyright line used when the program's Info.plist has none")
set(PALLWICK_BUNDLE_ID "com.pallwick.launcher" CACHE STRING
    "The launcher's own bundle identifier, written into its Info.plist")
set(PALLWICK_UPDATE_FEED_URL "" CACHE STRING
    "The launcher's own update feed (https); empty: the launcher does not update itself")
set(PALLWICK_UPDATE_PUBLIC_KEY "" CACHE STRING
    "The Ed25519 public key (base64) that signs the launcher's update feed")

# Reject a site URL that does not parse as https://host[:port] with no path:
# every catalog location and message derives from it.
if(NOT PALLWICK_SITE_URL MATCHES "^[Hh][Tt][Tt][Pp][Ss]://([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*)(:[0-9]+)?/?$")
    message(FATAL_ERROR "PALLWICK_SITE_URL '${PALLWICK_SITE_URL}' is not an https URL of a host without a path")
endif()
string(REGEX REPLACE "/$" "" PALLWICK_SITE_URL_CLEAN "${PALLWICK_SITE_URL}")
set(PALLWICK_STANDARD_CATALOG_URL "${PALLWICK_SITE_URL_CLEAN}/catalog.json")

# C++ string literals: escape backslashes and quotes of free-text settings.
function(pallwick_cxx_escape out value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
pallwick_cxx_escape(PALLWICK_COPYRIGHT_CXX "${PALLWICK_COPYRIGHT}")
pallwick_cxx_escape(PALLWICK_TEAM_ID_CXX "${PALLWICK_TEAM_ID}")

# XML text for the generated Info.plist.
function(pallwick_xml_escape out value)
    string(REPLACE "&" "&amp;" value "${value}")
    string(REPLACE "<" "&lt;" value "${value}")
    string(REPLACE ">" "&gt;" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
pallwick_xml_escape(PALLWICK_COPYRIGHT_XML "${PALLWICK_COPYRIGHT}")
pallwick_xml_escape(PALLWICK_BUNDLE_ID_XML "${PALLWICK_BUNDLE_ID}")

# The updater runs only when the Info.plist carries both of its keys; an empty
# setting leaves its key out.
set(PALLWICK_UPDATE_KEYS_XML "")
foreach(pair "PallwickUpdateFeedURL;PALLWICK_UPDATE_FEED_URL" "PallwickUpdatePublicKey;PALLWICK_UPDATE_PUBLIC_KEY")
    list(GET pair 0 key)
    list(GET pair 1 setting)
    if(NOT "${${setting}}" STREQUAL "")
        pallwick_xml_escape(value "${${setting}}")
        string(APPEND PALLWICK_UPDATE_KEYS_XML "\t<key>${key}</key>\n\t<string>${value}</string>\n")
    endif()
endforeach()
