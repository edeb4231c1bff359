# The release package (Windows tree): zeltan.exe, the simulator
# zeltan-standin.exe, the operator's guide as one HTML file (made from
# docs/guide.md by pandoc, the pictures inside it) and readme.txt, in a ZIP
# made by CPack. tools/package builds the target zeltan_release_files and the
# two programs, then runs CPack; the files are not part of a plain build.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(PANDOC pandoc)

set(release_dir ${CMAKE_BINARY_DIR}/release)
set(release_guide ${release_dir}/zeltan-guide.html)
set(release_readme ${release_dir}/readme.txt)

# The two programs as they ship: stripped of their debugging sections (a
# tenth of the size), here rather than by CPack, so that the zeltan.exe that
# makes the guide's pictures is byte for byte the one in the archive.
set(release_exe ${release_dir}/zeltan.exe)
set(release_simulator ${release_dir}/zeltan-standin.exe)
add_custom_command(
    OUTPUT ${release_exe} ${release_simulator}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${release_dir}
    COMMAND ${CMAKE_STRIP} -o ${release_exe} $<TARGET_FILE:zeltan>
    COMMAND ${CMAKE_STRIP} -o ${release_simulator} $<TARGET_FILE:zeltan-standin>
    DEPENDS zeltan zeltan-standin
    COMMENT "Stripping the programs for the release"
    VERBATIM)

# The guide's pictures, one per state the operator meets, made by that
# zeltan.exe under Xvfb against the native tree's stand-in (each PNG names
# the program's SHA-256; the release test holds them to it).
set(release_pictures ${release_dir}/pictures)
set(guide_states ports connecting connected stalled not-found in-use about)
list(TRANSFORM guide_states PREPEND ${release_pictures}/ OUTPUT_VARIABLE guide_pictures)
list(TRANSFORM guide_pictures APPEND .png)
add_custom_command(
    OUTPUT ${guide_pictures}
    COMMAND ${PROJECT_SOURCE_DIR}/tools/guide-pictures ${release_exe} $<TARGET_FILE:zeltan-uidriver>
            ${ZELTAN_STANDIN} ${ZELTAN_TTYFAULT} ${CMAKE_BINARY_DIR}/pictures-wine ${release_pictures}
    DEPENDS ${release_exe} zeltan-uidriver ${PROJECT_SOURCE_DIR}/tools/guide-pictures
            ${PROJECT_SOURCE_DIR}/tools/bmp2png ${ZELTAN_STANDIN} ${ZELTAN_TTYFAULT}
    COMMENT "Making the guide's pictures from the release's zeltan.exe"
    VERBATIM)

# HTML 4 with its charset in a meta element and the pictures as data URIs:
# one file that Internet Explorer 8 (stock Windows 7) shows right. The
# release's own pictures come first on the resource path; docs/ holds the
# copies that the guide shows in the repository.
add_custom_command(
    OUTPUT ${release_guide}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${release_dir}
    COMMAND ${PANDOC} ${PROJECT_SOURCE_DIR}/docs/guide.md --standalone --self-contained -t html4
            --resource-path=${release_dir} -o ${release_guide}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/guide.md ${guide_pictures}
    COMMENT "Making the operator's guide"
    VERBATIM)
# The readme names the commit, so it is looked at on every build of the
# target (and rewritten only when it changes).
add_custom_target(zeltan_release_files
    COMMAND ${CMAKE_COMMAND} -E make_directory ${release_dir}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/release/readme.py
            ${PROJECT_SOURCE_DIR}/docs/readme.txt.in ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION}
            ${release_readme}
    DEPENDS ${release_guide}
    VERBATIM)

install(PROGRAMS ${release_exe} ${release_simulator} DESTINATION . COMPONENT release)
install(FILES ${release_guide} ${release_readme} DESTINATION . COMPONENT release)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zeltan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME zeltan-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# Stripped above already: CPack packs the very files the pictures came from.
set(CPACK_STRIP_FILES OFF)
set(CPACK_COMPONENTS_ALL release)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
