# Installs a build as `cmake --install BUILD --prefix PREFIX` does, but writes
# the list of installed files to MANIFEST: the build's own install_manifest.txt
# belongs to the user's install, whose uninstall reads it.
# Usage: cmake -DBUILD=dir -DCMAKE_INSTALL_PREFIX=dir -DMANIFEST=file -P install_apart.cmake
foreach(arg BUILD CMAKE_INSTALL_PREFIX MANIFEST)
  if(NOT ${arg})
    message(FATAL_ERROR "install_apart.cmake needs -D${arg}=...")
  endif()
endforeach()

# The build's top install script runs every folder's rules and ends by
# writing the manifest into the build; a copy of it writes MANIFEST instead.
file(READ "${BUILD}/cmake_install.cmake" script)
set(to_build "file(WRITE \"${BUILD}/\${CMAKE_INSTALL_MANIFEST}\"")
string(FIND "${script}" "${to_build}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${BUILD}/cmake_install.cmake does not write its manifest as expected; nothing installed")
endif()
string(REPLACE "${to_build}" "file(WRITE \"${MANIFEST}\"" script "${script}")
file(WRITE "${MANIFEST}.cmake" "${script}")
include("${MANIFEST}.cmake")
