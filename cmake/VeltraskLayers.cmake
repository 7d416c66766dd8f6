# The libraries of the project, one per layer.
#
# A layer is a folder: its sources, its public headers in include/veltrask/ (included as
# "veltrask/<name>.h") and its private headers beside the sources. It sees its own headers
# and those of the layers it depends on, nothing above: an include that points upwards does
# not compile. The layers are object libraries; the installed libraries are made of them
# (veltrask_installed_library).

# veltrask_layer(<name> SOURCES <file>... [DEPENDS <target>...] [PRIVATE <target>...])
# defines the object library vt_<name> from the sources of the current folder.
function(veltrask_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "SOURCES;DEPENDS;PRIVATE")
    add_library(vt_${name} OBJECT ${LAYER_SOURCES})
    target_include_directories(vt_${name}
        PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(vt_${name} PUBLIC ${LAYER_DEPENDS} PRIVATE ${LAYER_PRIVATE})
    # A renderer may link the libraries into a shared module of its own.
    set_target_properties(vt_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# veltrask_installed_library(<target> LAYERS <layer>... [DEPENDS <target>...]) defines the
# static library <target> holding the objects of the layers; DEPENDS are what it needs
# from outside them, also once it is installed.
function(veltrask_installed_library target)
    cmake_parse_arguments(PARSE_ARGV 1 LIB "" "" "LAYERS;DEPENDS")
    add_library(${target} STATIC)
    foreach(layer ${LIB_LAYERS})
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:vt_${layer}>)
        target_link_libraries(${target} PUBLIC $<BUILD_INTERFACE:vt_${layer}>)
    endforeach()
    target_link_libraries(${target} PUBLIC ${LIB_DEPENDS})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON LINKER_LANGUAGE CXX)
endfunction()
