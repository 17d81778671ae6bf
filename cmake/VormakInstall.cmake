# Install rules: the four modules (VormakIndex, vormakdico, wbtrv32, Utils32) and the static
# libraries their headers rely on (foundation, win32, mfc), every header those headers include,
# in the repository's layout (include/model/VIxIndex.h, include/platform/mfc/CString.h, ...),
# a CMake package exporting each library as VormakIndex::<target>, and a pkg-config file per
# library. docs/install.md describes how a project consumes them.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The installed modules find the modules they need in their own folder (VormakIndex needs the
# other three), wherever the tree is installed or moved.
set_target_properties(VormakIndex vormakdico wbtrv32 Utils32 PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS VormakIndex vormakdico wbtrv32 Utils32 foundation win32 mfc
  EXPORT VormakIndexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Headers: every header of the system's folders but the internal ones, and of the stand-ins
# whose whole folder is their interface; of the storage engine its entry and the layouts of
# its buffers; of the dictionary library the classes it exports and what they include (its
# loader, checks and folder holds stay inside). An installed header declares only what the library installing it
# exports or what the header defines itself (tests/install checks it): the internal headers
# declare what the library keeps to itself, and no installed header includes them.
set(vormak_internal_headers
  model/VIxModule.h model/VIxSegmentText.h model/VIxStringTable.h model/VIxTextBuffer.h
  sources/VIxVariableSpan.h indexing/VIxFileThread.h indexing/VIxFlagScope.h indexing/VIxIndexCopy.h
  indexing/VIxFileAccess.h indexing/VIxManagerTestHook.h indexing/VIxBuildStop.h)
foreach(folder model sources coordination indexing foundation platform/win32 platform/mfc platform/utils)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${folder})
    set(excluded)
    foreach(header ${vormak_internal_headers})
      if(header MATCHES "^${folder}/([^/]+)$")
        list(APPEND excluded PATTERN ${CMAKE_MATCH_1} EXCLUDE)
      endif()
    endforeach()
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder}
      FILES_MATCHING PATTERN "*.h" ${excluded})
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/platform/btrieve/btrcall.h ${PROJECT_SOURCE_DIR}/platform/btrieve/btrbuffers.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/platform/btrieve)
set(vormak_dictionary_headers
  DDico.h DDicoBase.h DDicoBuilder.h DDicoCloseListener.h DDicoHandler.h DDicoOpeners.h DKey.h DRubric.h
  DRubricTable.h DSegment.h DSegmentAttached.h DVariable.h DicoExport.h eDicoBrowse.h)
list(TRANSFORM vormak_dictionary_headers PREPEND ${PROJECT_SOURCE_DIR}/platform/dictionary/)
install(FILES ${vormak_dictionary_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/platform/dictionary)

# The CMake package: find_package(VormakIndex) gives VormakIndex::VormakIndex and the others.
set(vormak_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VormakIndex)
install(EXPORT VormakIndexTargets NAMESPACE VormakIndex:: DESTINATION ${vormak_package_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VormakIndexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VormakIndexConfig.cmake
  INSTALL_DESTINATION ${vormak_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VormakIndexConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VormakIndexConfig.cmake
  ${PROJECT_BINARY_DIR}/VormakIndexConfigVersion.cmake
  DESTINATION ${vormak_package_dir})

# pkg-config: one file per library, named after its archive or shared object, requiring the
# libraries its headers need as the CMake targets do. The prefix is found from the file's own
# place, so an installed tree can be moved.
file(RELATIVE_PATH vormak_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" vormak_pc_to_prefix "${vormak_pc_to_prefix}")
function(vormak_pkg_config name description requires libs)
  set(pc_file ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc)
  file(WRITE ${pc_file} "prefix=\${pcfiledir}/${vormak_pc_to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: ${name}
Description: ${description}
Version: ${PROJECT_VERSION}
Requires: ${requires}
Libs: -L\${libdir} ${libs}
Cflags: -I\${includedir}
")
  install(FILES ${pc_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
vormak_pkg_config(vormak-win32 "The Windows API stand-ins of VormakIndex (static)" "" "-lvormak-win32 -pthread -ldl")
vormak_pkg_config(vormak-foundation "Texts, containers, time stamps and zones of VormakIndex (static)"
  "vormak-win32" "-lvormak-foundation")
vormak_pkg_config(vormak-mfc "The MFC stand-ins of VormakIndex (static)" "vormak-win32" "-lvormak-mfc")
vormak_pkg_config(VormakIndex "Custom indexes of the data files of a shared dossier folder" "vormak-foundation"
  "-lVormakIndex")
vormak_pkg_config(vormakdico "The data dictionary of a dossier folder" "vormak-foundation vormak-mfc" "-lvormakdico")
vormak_pkg_config(wbtrv32 "The storage engine behind BTRCALL" "" "-lwbtrv32")
vormak_pkg_config(Utils32 "INI files and the common tables folder" "vormak-foundation vormak-mfc" "-lUtils32")
