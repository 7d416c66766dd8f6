# veltrask_convert(<target> [OUTPUT_DIRECTORY dir] [SCENES doc.xml...] [OBJECTS doc.xml...]
#                  [OPTIONS arg...])
#
# Converts documents as part of a build. Each document is one build step of its own,
#   veltrask -q <options> -o <dir>/<name>.scene <doc>     (SCENES)
#   veltrask -q <options> -o <dir>/<name>.object <doc>    (OBJECTS)
# where <name> is the document's file name up to its last '.'. A step depends on its
# document and on the converter, so a build converts only what changed, as many documents
# at once as the build tool runs jobs. A document listed under SCENES that is an object
# document (or the other way round) fails its step and leaves no output.
#
# <target> is created as a custom target that is part of the default build and depends on
# every output; its property VELTRASK_OUTPUTS lists them (absolute paths). OPTIONS are
# passed to every conversion (for example --werror, -Wno-<code>, --xml-parser tinyxml);
# -q keeps a successful step silent, so the build log shows only what went wrong. Under
# Ninja an output whose bytes did not change keeps its time stamp (--keep-unchanged) and
# nothing downstream of it runs again. Relative
# document paths are taken from the current source directory, a relative OUTPUT_DIRECTORY
# from the current binary directory (the default).
#
# The converter is the target Veltrask::veltrask: the installed tool after
# find_package(Veltrask), or the one the build makes when the project was added with
# add_subdirectory() or FetchContent.
include_guard(GLOBAL)

function(veltrask_convert target)
    cmake_parse_arguments(PARSE_ARGV 1 VT "" "OUTPUT_DIRECTORY" "SCENES;OBJECTS;OPTIONS")
    if(VT_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "veltrask_convert(${target}): unknown arguments: ${VT_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT VT_SCENES AND NOT VT_OBJECTS)
        message(FATAL_ERROR "veltrask_convert(${target}): no SCENES and no OBJECTS given")
    endif()
    if(NOT TARGET Veltrask::veltrask)
        message(FATAL_ERROR "veltrask_convert(${target}): the converter target Veltrask::veltrask "
                            "does not exist; call find_package(Veltrask) or add the project first")
    endif()

    # The step reruns when the converter changes: a file dependency on the installed tool,
    # a target dependency (which includes its file) on one that this build makes.
    get_target_property(converter_target Veltrask::veltrask ALIASED_TARGET)
    if(converter_target)
        set(converter_depends ${converter_target})
    else()
        set(converter_depends $<TARGET_FILE:Veltrask::veltrask>)
    endif()

    set(output_dir ${CMAKE_CURRENT_BINARY_DIR})
    if(VT_OUTPUT_DIRECTORY)
        get_filename_component(output_dir "${VT_OUTPUT_DIRECTORY}" ABSOLUTE
                               BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    file(MAKE_DIRECTORY "${output_dir}")

    set(outputs)
    set(steps)
    foreach(kind scene object)
        if(kind STREQUAL "scene")
            set(documents ${VT_SCENES})
        else()
            set(documents ${VT_OBJECTS})
        endif()
        foreach(document IN LISTS documents)
            get_filename_component(source "${document}" ABSOLUTE
                                   BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
            get_filename_component(name "${source}" NAME_WLE)
            set(output "${output_dir}/${name}.${kind}")
            if(output IN_LIST outputs)
                message(FATAL_ERROR "veltrask_convert(${target}): two documents give ${output}")
            endif()
            list(APPEND outputs "${output}")
            file(RELATIVE_PATH shown ${CMAKE_CURRENT_BINARY_DIR} "${output}")
            if(CMAKE_GENERATOR MATCHES "Ninja")
                # An output whose bytes did not change keeps its time stamp
                # (--keep-unchanged), and Ninja, which re-reads the time stamps of what a
                # step names as its byproducts, then runs nothing that depends on it. The
                # step's own output is a stamp file.
                set(stamp "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/${name}.${kind}.stamp")
                add_custom_command(
                    OUTPUT "${stamp}"
                    BYPRODUCTS "${output}"
                    COMMAND Veltrask::veltrask -q --keep-unchanged ${VT_OPTIONS} -o "${output}"
                            "${source}"
                    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
                    DEPENDS "${source}" ${converter_depends}
                    COMMENT "Converting ${document} to ${shown}"
                    VERBATIM)
                list(APPEND steps "${stamp}")
            else()
                add_custom_command(
                    OUTPUT "${output}"
                    COMMAND Veltrask::veltrask -q ${VT_OPTIONS} -o "${output}" "${source}"
                    DEPENDS "${source}" ${converter_depends}
                    COMMENT "Converting ${document} to ${shown}"
                    VERBATIM)
                list(APPEND steps "${output}")
            endif()
        endforeach()
    endforeach()

    add_custom_target(${target} ALL DEPENDS ${steps})
    set_target_properties(${target} PROPERTIES VELTRASK_OUTPUTS "${outputs}")
endfunction()
