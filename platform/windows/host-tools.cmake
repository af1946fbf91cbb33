# The data generators (impulse responses, artwork, resource sets) run on the build machine. A native build
# writes where its generators are (TarvexHostTools.cmake, built by the target tarvex_host_tools); a cross
# build imports them from there under the same names (TARVEX_HOST_TOOLS), so the custom commands that run
# them stay as they are. The folders that define them skip their add_executable when cross-compiling.
set(TARVEX_GENERATORS
    tarvex_generate_impulse_responses
    tarvex_render_artwork
    tarvex_make_resource_set
    tarvex_make_contact_sheet)

if(CMAKE_CROSSCOMPILING)
    set(TARVEX_HOST_TOOLS "" CACHE FILEPATH "TarvexHostTools.cmake of a native build of this tree")
    if(NOT EXISTS "${TARVEX_HOST_TOOLS}")
        message(FATAL_ERROR "A cross build runs the generators of a native build: set TARVEX_HOST_TOOLS to its "
                            "TarvexHostTools.cmake (tools/build-windows.sh does).")
    endif()
    include(${TARVEX_HOST_TOOLS})
    foreach(tool ${TARVEX_GENERATORS})
        add_executable(${tool} IMPORTED GLOBAL)
        set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${TARVEX_HOST_${tool}})
    endforeach()
else()
    set(content "")
    foreach(tool ${TARVEX_GENERATORS})
        string(APPEND content "set(TARVEX_HOST_${tool} \"$<TARGET_FILE:${tool}>\")\n")
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/TarvexHostTools.cmake CONTENT "${content}")
    add_custom_target(tarvex_host_tools)
    add_dependencies(tarvex_host_tools ${TARVEX_GENERATORS})
endif()
