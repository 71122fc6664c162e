# tdv_layer(name DEPS ...): a static library of every .cpp in the current folder and its
# subfolders (a layer keeps its concerns in subfolders).
function(tdv_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tdv_test_folder(name DEPS ... [LABELS ...]): one GoogleTest binary from every
# .cpp in the current folder, its cases registered one by one with CTest.
function(tdv_test_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS;PROPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES LABELS "${ARG_LABELS}" ${ARG_PROPS})
endfunction()

# tdv_discover_cases(target PREFIX p LABELS ... EXTRA_ARGS ... PROPS ...): registers every
# GoogleTest case of a binary that takes extra arguments (the system tests), so a new case
# cannot silently never run. Labels are set afterwards, since the discovery's property
# list cannot carry a list value.
function(tdv_discover_cases target)
  cmake_parse_arguments(ARG "" "PREFIX" "LABELS;EXTRA_ARGS;PROPS" ${ARGN})
  include(GoogleTest)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_PREFIX ${ARG_PREFIX} TEST_LIST ${target}_CASES
                       EXTRA_ARGS ${ARG_EXTRA_ARGS} PROPERTIES ${ARG_PROPS})
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${labels_file}
       "foreach(t IN LISTS ${target}_CASES)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${ARG_LABELS}\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
