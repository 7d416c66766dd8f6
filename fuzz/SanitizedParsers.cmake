# TinyXML and pugixml built with the sanitizers and libFuzzer's coverage instrumentation
# (fuzz/build-sanitized-parsers.sh PREFIX), in place of the system's: the targets the layers
# link, PkgConfig::TINYXML and pugixml::static, are the static libraries under PREFIX, so
# that the whole build (the layers, the tools and the fuzz targets) uses them.
set(prefix "${VELTRASK_FUZZ_PARSERS_PREFIX}")
foreach(file lib/libtinyxml.a include/tinyxml.h lib/libpugixml.a include/pugixml.hpp
             include/pugiconfig.hpp)
    if(NOT EXISTS "${prefix}/${file}")
        message(FATAL_ERROR "VELTRASK_FUZZ_PARSERS_PREFIX: no ${prefix}/${file}; "
                            "build the parsers with fuzz/build-sanitized-parsers.sh ${prefix}")
    endif()
endforeach()
# Their objects call into the sanitizers' runtimes.
if(NOT VELTRASK_SANITIZE)
    message(FATAL_ERROR "VELTRASK_FUZZ_PARSERS_PREFIX needs VELTRASK_SANITIZE=ON")
endif()

# Debian's configuration of either: TinyXML with TIXML_USE_STL, pugixml with the defaults of
# its header (no definitions).
add_library(PkgConfig::TINYXML STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::TINYXML PROPERTIES
    IMPORTED_LOCATION "${prefix}/lib/libtinyxml.a"
    INTERFACE_INCLUDE_DIRECTORIES "${prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)
add_library(pugixml::static STATIC IMPORTED GLOBAL)
set_target_properties(pugixml::static PROPERTIES
    IMPORTED_LOCATION "${prefix}/lib/libpugixml.a"
    INTERFACE_INCLUDE_DIRECTORIES "${prefix}/include")

if(EXISTS "${prefix}/parsers.txt")
    file(STRINGS "${prefix}/parsers.txt" built REGEX "^(tinyxml|pugixml) ")
    string(REPLACE ";" ", " built "${built}")
    message(STATUS "Sanitized parsers from ${prefix}: ${built}")
endif()
unset(prefix)
