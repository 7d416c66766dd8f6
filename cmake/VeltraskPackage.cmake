# The project as others use it: namespaced targets (the same names whether the project is
# installed and found with find_package, or added with add_subdirectory / FetchContent),
# the install layout, the CMake package, pkg-config files, man pages, the conversion rules
# and the Debian package.
# On Debian the libraries go into its multiarch folder (lib/x86_64-linux-gnu), as
# GNUInstallDirs does for the prefix /usr, whatever the prefix at configure time: the
# Debian package is made from a build configured for /usr/local.
if(VELTRASK_TOP_LEVEL AND NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE
   AND EXISTS /etc/debian_version)
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}
        CACHE PATH "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(VELTRASK_INSTALL "Install the tools, libraries, headers and the CMake package" ON)

# Namespaced names. Veltrask::chunkfile is all a loader needs: the chunk file, the format
# header and vector math, without TinyXML.
# (The libraries and their Veltrask:: aliases are defined with the layers, in the top-level
# CMakeLists.txt.)
set(VELTRASK_LIBRARIES veltrask_chunkfile veltrask_render veltrask_convert)
set_target_properties(veltrask_chunkfile PROPERTIES EXPORT_NAME chunkfile OUTPUT_NAME veltrask-chunkfile)
set_target_properties(veltrask_render PROPERTIES EXPORT_NAME render OUTPUT_NAME veltrask-render)
set_target_properties(veltrask_convert PROPERTIES EXPORT_NAME convert OUTPUT_NAME veltrask-convert)
add_executable(Veltrask::veltrask ALIAS veltrask)
set(VELTRASK_EXECUTABLES veltrask)
if(TARGET chunkdump)
    add_executable(Veltrask::chunkdump ALIAS chunkdump)
    list(APPEND VELTRASK_EXECUTABLES chunkdump)
endif()

# Headers installed into include/veltrask/ and included as <veltrask/name.h>: every public
# header of the chunk file's and the trees' layers, and the converter's interface (a header
# that one of these includes goes into the list too).
file(GLOB VELTRASK_CHUNKFILE_HEADERS CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/commonsrc/base/include/veltrask/*.h
    ${PROJECT_SOURCE_DIR}/commonsrc/system/include/veltrask/*.h
    ${PROJECT_SOURCE_DIR}/commonsrc/format/include/veltrask/*.h
    ${PROJECT_SOURCE_DIR}/commonsrc/chunk/include/veltrask/*.h)
list(APPEND VELTRASK_CHUNKFILE_HEADERS ${PROJECT_BINARY_DIR}/generated/veltrask/veltrask_version.h)
file(GLOB VELTRASK_RENDER_HEADERS CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/commonsrc/render/include/veltrask/*.h)
set(VELTRASK_CONVERT_HEADERS
    tools/veltrask/diagnostics/include/veltrask/diagnostics.h
    tools/veltrask/writers/include/veltrask/context.h
    tools/veltrask/xml/include/veltrask/xmlview.h
    tools/veltrask/xml/include/veltrask/xmlnames.h
    tools/veltrask/writers/include/veltrask/writers.h
    tools/veltrask/cli/include/veltrask/veltrask.h)
set(VELTRASK_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/veltrask)
foreach(library ${VELTRASK_LIBRARIES})
    target_include_directories(${library} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

# include(VeltraskConvert) works in this project and, added as a subproject, in its parent.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
if(NOT VELTRASK_TOP_LEVEL)
    set(CMAKE_MODULE_PATH ${CMAKE_MODULE_PATH} PARENT_SCOPE)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/VeltraskConvert.cmake)

# Man pages, with the version in their footer, and compressed as Debian installs them;
# the copyright file and the changelog of the package.
set(VELTRASK_MAINTAINER "Veltrask developers <developers@veltrask.org>"
    CACHE STRING "The maintainer named in the Debian package and its changelog")
set(VELTRASK_COMPRESSED_DOCS)
foreach(page veltrask.1 chunkdump.1)
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
    list(APPEND VELTRASK_COMPRESSED_DOCS man/${page})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in
               ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
list(APPEND VELTRASK_COMPRESSED_DOCS packaging/changelog)
set(VELTRASK_COMPRESSED_FILES)
foreach(file ${VELTRASK_COMPRESSED_DOCS})
    # -n: no name or time stamp inside, so the same sources give the same bytes.
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${file}.gz
                       COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/${file}
                       DEPENDS ${PROJECT_BINARY_DIR}/${file} VERBATIM)
    list(APPEND VELTRASK_COMPRESSED_FILES ${PROJECT_BINARY_DIR}/${file}.gz)
endforeach()
add_custom_target(veltrask_docs ALL DEPENDS ${VELTRASK_COMPRESSED_FILES})

if(NOT VELTRASK_INSTALL)
    return()
endif()

# Built for Windows: the programs and their documents in a zip, not a Linux installation.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/VeltraskWindowsPackage.cmake)
    return()
endif()

# The CMake package goes into lib/cmake, not the multiarch folder: find_package looks in
# lib/<multiarch> only for projects that enable a language, and a project that only
# converts documents with the tool enables none.
set(VELTRASK_CMAKE_DIR lib/cmake/Veltrask)

install(TARGETS ${VELTRASK_EXECUTABLES} EXPORT VeltraskTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(TARGETS ${VELTRASK_LIBRARIES} EXPORT VeltraskTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${VELTRASK_CHUNKFILE_HEADERS} ${VELTRASK_RENDER_HEADERS} ${VELTRASK_CONVERT_HEADERS}
        DESTINATION ${VELTRASK_INCLUDE_DIR} COMPONENT development)

install(EXPORT VeltraskTargets NAMESPACE Veltrask:: DESTINATION ${VELTRASK_CMAKE_DIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VeltraskConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/VeltraskConfig.cmake
                              INSTALL_DESTINATION ${VELTRASK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VeltraskConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VeltraskConfig.cmake
              ${PROJECT_BINARY_DIR}/VeltraskConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/VeltraskConvert.cmake
        DESTINATION ${VELTRASK_CMAKE_DIR} COMPONENT development)

# pkg-config: veltrask (chunk file and trees, no TinyXML) and veltrask-convert.
file(RELATIVE_PATH VELTRASK_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" VELTRASK_PC_PREFIX "${VELTRASK_PC_PREFIX}")
foreach(pc veltrask veltrask-convert)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endforeach()

install(FILES ${PROJECT_BINARY_DIR}/man/veltrask.1.gz ${PROJECT_BINARY_DIR}/man/chunkdump.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)

# The Bazel rules, loadable from a repository of the install prefix.
install(FILES ${PROJECT_SOURCE_DIR}/bazel/veltrask.bzl ${PROJECT_SOURCE_DIR}/bazel/BUILD.bazel
        DESTINATION ${CMAKE_INSTALL_DATADIR}/veltrask/bazel COMPONENT development)

# Debian package: `cpack -G DEB` in the build directory.
if(VELTRASK_TOP_LEVEL)
    set(CPACK_PACKAGE_NAME veltrask)
    set(CPACK_PACKAGE_VENDOR "Veltrask developers")
    set(CPACK_PACKAGE_CONTACT "${VELTRASK_MAINTAINER}")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of XML scene documents into binary chunk files")
    set(CPACK_PACKAGE_DESCRIPTION
        "Veltrask converts the XML scene and object documents of a level into
the binary chunk files a real-time renderer loads: cameras, fog, splines,
null objects, the entity sets of models, lights and effects, and a
spatial tree over the static models of a main scene.
.
The package holds the converter (veltrask), the inspector that shows,
verifies and draws converted files (chunkdump), the libraries and headers
of the chunk file, the spatial trees and the converter, their CMake
package and pkg-config files, and the conversion rules for CMake and
Bazel builds.")
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION devel)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # Building with Veltrask::convert needs the headers of TinyXML and pugixml, and pkg-config.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libtinyxml-dev, libpugixml-dev, pkg-config")
    set(CPACK_STRIP_FILES ON)
    include(CPack)
endif()
