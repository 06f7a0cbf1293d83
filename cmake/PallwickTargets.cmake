# Warnings as errors for our own code only; Qt and the other libraries come
# in as system headers through their imported targets.
function(pallwick_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

# One static library per layer, built from the .cpp and .h files of the
# calling folder. LINKS names what the layer may use; nothing else is visible.
function(pallwick_layer name)
    cmake_parse_arguments(ARG "" "" "LINKS;PRIVATE_LINKS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    pallwick_warnings(${name})
endfunction()

# What every QML module of ours shares; call after qt_add_qml_module.
function(pallwick_qml_module target)
    if(NOT PALLWICK_QML_TO_CPP)
        set_property(TARGET ${target} APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
    endif()
endfunction()

# A program of ours: lands in bin/ of the build and of the install prefix.
function(pallwick_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LINKS})
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${PALLWICK_PROGRAM_DIR} AUTOMOC ON)
    pallwick_warnings(${name})
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
