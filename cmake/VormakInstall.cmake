# Install rules: the VormakIndex shared library, the static libraries its headers rely on
# (foundation, win32), the headers in the repository's layout (include/model/VIxIndex.h, ...),
# and a package configuration so that find_package(VormakIndex) works after cmake --install.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS VormakIndex foundation win32
  EXPORT VormakIndexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(folder foundation platform/win32 platform/mfc model sources coordination indexing)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${folder})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder}
      FILES_MATCHING PATTERN "*.h")
  endif()
endforeach()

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
