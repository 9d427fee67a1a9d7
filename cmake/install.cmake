# Installs the libraries a consumer needs with their headers (include/spectra, root-relative
# includes as in this tree) and a package config, so that find_package(spectra) gives
# spectra::engine, spectra::records and what they link.
include(CMakePackageConfigHelpers)

set(spectra_exported spectra_base spectra_io spectra_records spectra_response spectra_engine)
foreach(target IN LISTS spectra_exported)
  string(REPLACE "spectra_" "" name "${target}")
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  target_include_directories(${target} INTERFACE
                             "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/spectra>")
endforeach()
# io/ is linked by the readers but none of the installed headers includes it.
foreach(folder base records response engine)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/${folder}/"
          DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/spectra/${folder}" COMPONENT development
          FILES_MATCHING PATTERN "*.h")
endforeach()
# Linked privately for its warning flags only; a static library's export must still name it.
set_target_properties(spectra_warnings PROPERTIES EXPORT_NAME warnings)
install(TARGETS ${spectra_exported} spectra_warnings EXPORT spectra_targets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development)

set(spectra_cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/spectra")
install(EXPORT spectra_targets NAMESPACE spectra:: FILE spectraTargets.cmake
        DESTINATION "${spectra_cmake_dir}" COMPONENT development)
configure_package_config_file(cmake/spectraConfig.cmake.in
                              "${PROJECT_BINARY_DIR}/spectraConfig.cmake"
                              INSTALL_DESTINATION "${spectra_cmake_dir}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/spectraConfigVersion.cmake"
                                 COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/spectraConfig.cmake"
              "${PROJECT_BINARY_DIR}/spectraConfigVersion.cmake"
        DESTINATION "${spectra_cmake_dir}" COMPONENT development)
