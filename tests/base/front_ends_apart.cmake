# The programs' front ends (driver, batch, plot, select, python) never include one another, so
# that each links only the layers beneath it. Two libraries of theirs are shared: plot's drawing
# (its readers, statistics and SVG), through which spectra-select draws its suites, and select's
# logic (targets, scaling, criteria, metadata), which the Python module binds; their command
# lines and runs stay their own. Run as cmake -DROOT=<source folder> -P front_ends_apart.cmake.
cmake_minimum_required(VERSION 3.25)
set(front_ends driver batch plot select python)
set(shared plot/data.h plot/read.h plot/stats.h plot/svg.h plot/units.h select/meta.h
           select/suite.h select/target.h)
set(found "")
foreach(front IN LISTS front_ends)
  file(GLOB_RECURSE sources "${ROOT}/${front}/*.cpp" "${ROOT}/${front}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"[a-z]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" folder "${line}")
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      if(NOT folder STREQUAL front AND folder IN_LIST front_ends AND NOT header IN_LIST shared)
        file(RELATIVE_PATH name "${ROOT}" "${source}")
        list(APPEND found "${name}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
# The shared headers reach nothing of plot's own front end.
foreach(header IN LISTS shared)
  string(REGEX REPLACE "\\.h$" ".cpp" source "${header}")
  foreach(file IN ITEMS "${header}" "${source}")
    file(STRINGS "${ROOT}/${file}" includes REGEX "^#include \"(plot|select)/options")
    foreach(line IN LISTS includes)
      list(APPEND found "${file}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "a front end includes another's header:\n${text}")
endif()
