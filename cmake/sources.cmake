# rr_collect_sources(VAR DIR...): every .cpp below the given folders. Each library
# gathers its folders this way so that adding a file needs no list edit.
function(rr_collect_sources out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND all ${found})
  endforeach()
  list(SORT all)
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# rr_add_test_suite(NAME DIR [FLAT] LIBS...): one GoogleTest program from the .cpp files
# of tests/DIR and its subfolders (FLAT: that folder only), registered with CTest case by
# case.
function(rr_add_test_suite name dir)
  set(libs ${ARGN})
  if("FLAT" IN_LIST libs)
    list(REMOVE_ITEM libs FLAT)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  else()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  endif()
  list(SORT found)
  add_executable(${name} ${found})
  target_link_libraries(${name} PRIVATE ${libs} GTest::gtest GTest::gtest_main rr_warnings rr_test_support)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "RR_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;RR_MAP_SERVER=127.0.0.1:9")
endfunction()
