# Runs inside cpack after the files are staged and before the .deb is built: strips every
# program the way Debian's dh_strip does and keeps its debug symbols in a separate package,
# <package>-dbgsym_<version>_<arch>.ddeb beside the .deb, found by the program's build id
# (when it was built with them: RelWithDebInfo or Debug).
# CPack's own debug package option leaves the staging path in its md5sums, the symbols
# executable and no documentation directory, which lintian rejects.
cmake_minimum_required(VERSION 3.25)

set(package ${CPACK_PACKAGE_NAME})
set(version ${CPACK_PACKAGE_VERSION})
set(staged ${CPACK_TEMPORARY_DIRECTORY})
set(dbgsym ${CPACK_TOPLEVEL_DIRECTORY}/${package}-dbgsym)
file(REMOVE_RECURSE ${dbgsym})

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGV} failed (${status}): ${output}")
  endif()
endfunction()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(ddeb ${CPACK_PACKAGE_DIRECTORY}/${package}-dbgsym_${version}_${architecture}.ddeb)
# One from an earlier build would not match this program.
file(REMOVE ${ddeb})

set(build_ids)
file(GLOB_RECURSE files LIST_DIRECTORIES false ${staged}/*)
foreach(file IN LISTS files)
  if(IS_SYMLINK ${file})
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  # A build without debug information (Release) is only stripped: an empty debug package
  # helps no one, and lintian rejects it.
  execute_process(COMMAND readelf --section-headers ${file} OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
  if(NOT sections MATCHES "\\.debug_info")
    run(strip --remove-section=.comment --remove-section=.note ${file})
    continue()
  endif()
  execute_process(COMMAND readelf --notes ${file} OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
  if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${file} has no build id to find its debug symbols by")
  endif()
  set(debug_file ${dbgsym}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  list(APPEND build_ids ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
  get_filename_component(debug_directory ${debug_file} DIRECTORY)
  file(MAKE_DIRECTORY ${debug_directory})
  run(objcopy --only-keep-debug --compress-debug-sections ${file} ${debug_file})
  run(strip --remove-section=.comment --remove-section=.note ${file})
  run(objcopy --add-gnu-debuglink=${debug_file} ${file})
endforeach()
if(NOT build_ids)
  return()
endif()

file(MAKE_DIRECTORY ${dbgsym}/usr/share/doc ${dbgsym}/DEBIAN)

set(md5sums)
set(size 0)
file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE ${dbgsym} ${dbgsym}/usr/lib/*)
foreach(debug_file IN LISTS debug_files)
  file(MD5 ${dbgsym}/${debug_file} md5)
  string(APPEND md5sums "${md5}  ${debug_file}\n")
  file(SIZE ${dbgsym}/${debug_file} bytes)
  math(EXPR size "${size} + (${bytes} + 1023) / 1024")
endforeach()
list(JOIN build_ids " " build_ids)
file(WRITE ${dbgsym}/DEBIAN/md5sums "${md5sums}")
file(WRITE ${dbgsym}/DEBIAN/control "\
Package: ${package}-dbgsym
Source: ${package}
Version: ${version}
Auto-Built-Package: debug-symbols
Architecture: ${architecture}
Maintainer: ${CPACK_PACKAGE_CONTACT}
Installed-Size: ${size}
Depends: ${package} (= ${version})
Section: debug
Priority: optional
Description: debug symbols for ${package}
Build-Ids: ${build_ids}
")
file(CHMOD_RECURSE ${dbgsym}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The documentation directory is the program's own, as in every Debian debug package.
file(CREATE_LINK ${package} ${dbgsym}/usr/share/doc/${package}-dbgsym SYMBOLIC)
run(dpkg-deb --root-owner-group -Zxz --build ${dbgsym} ${ddeb})
