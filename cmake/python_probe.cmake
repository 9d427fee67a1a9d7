# Finds what the Python module needs (Debian's /usr/bin/python3 first: the Debian packages serve
# it, while a pyenv or conda Python earlier in PATH lacks them) and lists the Debian packages of
# what is missing in spectra_python_missing.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module)
set(spectra_python_missing "")
if(NOT Python3_Interpreter_FOUND OR NOT Python3_Development.Module_FOUND)
  string(APPEND spectra_python_missing " python3-dev")
endif()
find_package(pybind11 2.6 CONFIG QUIET)
if(NOT pybind11_FOUND)
  string(APPEND spectra_python_missing " python3-pybind11")
endif()
if(Python3_Interpreter_FOUND)
  execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import numpy"
                  RESULT_VARIABLE spectra_numpy_status OUTPUT_QUIET ERROR_QUIET)
  if(NOT spectra_numpy_status EQUAL 0)
    string(APPEND spectra_python_missing " python3-numpy")
  endif()
endif()
