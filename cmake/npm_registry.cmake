# The npm registry built into the client: where it looks up its own releases and, later, the agents'
# packages. A distributor building for a mirror or a private registry sets
# -DVELDRIN_DEFAULT_NPM_REGISTRY=<url>; otherwise the machine's own npm says which registry it uses.
set(VELDRIN_DEFAULT_NPM_REGISTRY "" CACHE STRING
  "npm registry built into the client (empty: the registry of the machine's npm)")

set(_registry "${VELDRIN_DEFAULT_NPM_REGISTRY}")
if(_registry STREQUAL "")
  find_program(VELDRIN_NPM_PROGRAM npm)
  if(VELDRIN_NPM_PROGRAM)
    execute_process(COMMAND ${VELDRIN_NPM_PROGRAM} config get registry
      OUTPUT_VARIABLE _registry OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      RESULT_VARIABLE _npm_status TIMEOUT 60)
    if(NOT _npm_status EQUAL 0 OR _registry STREQUAL "undefined")
      set(_registry "")
    endif()
  endif()
endif()
if(_registry STREQUAL "")
  message(FATAL_ERROR "no npm registry for the build: set VELDRIN_DEFAULT_NPM_REGISTRY "
    "(-DVELDRIN_DEFAULT_NPM_REGISTRY=https://...) or install npm with a registry configured")
endif()

string(REGEX REPLACE "/+$" "" _registry "${_registry}")
# https anywhere; plain http only on this machine's own loopback names. The character set also keeps
# the value safe inside the C++ string literal it becomes.
set(_authority "[A-Za-z0-9.-]+(:[0-9]+)?")
set(_loopback "(localhost|127\\.0\\.0\\.1|\\[::1\\])(:[0-9]+)?")
set(_path "(/[A-Za-z0-9._~%/-]*)?")
if(NOT _registry MATCHES "^https://${_authority}${_path}$" AND
   NOT _registry MATCHES "^http://${_loopback}${_path}$")
  message(FATAL_ERROR "VELDRIN_DEFAULT_NPM_REGISTRY \"${_registry}\" is not an https URL "
    "(or http on localhost, 127.0.0.1 or [::1]) with a host and no user information")
endif()
set(VELDRIN_NPM_REGISTRY "${_registry}")
# The benchmarks read the value the binary carries from here.
file(WRITE ${CMAKE_BINARY_DIR}/npm-registry.txt "${VELDRIN_NPM_REGISTRY}\n")
