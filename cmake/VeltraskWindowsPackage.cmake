# What a Windows user gets: a zip of veltrask.exe and chunkdump.exe (each self-contained),
# the README, the licence and the manual pages as plain text. `cpack -G ZIP` (the package
# target) in the cross build.
set(VELTRASK_MAN_TEXTS)
find_program(VELTRASK_GROFF groff REQUIRED)
foreach(page veltrask chunkdump)
    # Plain UTF-8 text: no overstriking, bold or underlining, no colour sequences.
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.txt
                       COMMAND sh -c "\"$0\" -man -Tutf8 -P-cbou \"$1\" > \"$2\""
                               ${VELTRASK_GROFF} ${PROJECT_BINARY_DIR}/man/${page}.1
                               ${PROJECT_BINARY_DIR}/man/${page}.txt
                       DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1 VERBATIM)
    list(APPEND VELTRASK_MAN_TEXTS ${PROJECT_BINARY_DIR}/man/${page}.txt)
endforeach()
add_custom_target(veltrask_man_texts ALL DEPENDS ${VELTRASK_MAN_TEXTS})

install(TARGETS ${VELTRASK_EXECUTABLES} RUNTIME DESTINATION . COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${VELTRASK_MAN_TEXTS} DESTINATION . COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT tools)

if(VELTRASK_TOP_LEVEL)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME veltrask)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_FILE_NAME veltrask-${PROJECT_VERSION}-windows-x86_64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_STRIP_FILES ON)
    include(CPack)
endif()
