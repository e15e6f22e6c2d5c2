# RR_SANITIZE=address builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# RR_SANITIZE=thread with ThreadSanitizer. RR_SANITIZE=fuzzer (clang) adds libFuzzer's
# coverage instrumentation to ASan and UBSan without linking its main; the fuzz targets
# link libFuzzer themselves (fuzz/CMakeLists.txt). Applied to every target. UBSan
# findings stop the program, so that a fuzzer reports them as crashes.
if(RR_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(RR_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "RR_SANITIZE=fuzzer needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(RR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT RR_SANITIZE STREQUAL "" AND NOT RR_SANITIZE STREQUAL "OFF")
  message(FATAL_ERROR "RR_SANITIZE must be empty, address, thread or fuzzer")
endif()

# rr_add_leak_suppressions(DIR): with AddressSanitizer, builds the leak checker's list of
# known library leaks into every program defined in DIR and below. Called once, after
# every target exists, so that each program carries its own copy (a static library's
# copy would only be linked when something else pulls it in).
function(rr_add_leak_suppressions dir)
  if(NOT RR_SANITIZE STREQUAL "address")
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${t} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.cpp)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    rr_add_leak_suppressions(${sub})
  endforeach()
endfunction()
