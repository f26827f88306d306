# The fuzz targets and the files of their checks, one <name>_check.cpp per target: read by the
# fuzz build (fuzz/CMakeLists.txt) and by the regression test (tests/fuzz_regressions).
set(VELDRIN_FUZZ_TARGETS
  dotenv jwt base64url semver duration url url_decode json_text json_reindent
  site_selection time_text catalog channel_message channel_rpc instance_rpc exec_output)

set(VELDRIN_FUZZ_CHECK_SOURCES ${CMAKE_CURRENT_LIST_DIR}/checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/check_text.cpp ${CMAKE_CURRENT_LIST_DIR}/json_reindent_reference.cpp)
foreach(name IN LISTS VELDRIN_FUZZ_TARGETS)
  list(APPEND VELDRIN_FUZZ_CHECK_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}_check.cpp)
endforeach()
