# Warnings every target of the project is built with.
add_library(rr_warnings INTERFACE)
target_compile_options(rr_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations)
if(RR_WERROR)
  target_compile_options(rr_warnings INTERFACE -Werror)
endif()
