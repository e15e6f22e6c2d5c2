# RR_SANITIZE=address builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# RR_SANITIZE=thread with ThreadSanitizer. Applied to every target.
if(RR_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(RR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT RR_SANITIZE STREQUAL "" AND NOT RR_SANITIZE STREQUAL "OFF")
  message(FATAL_ERROR "RR_SANITIZE must be empty, address or thread")
endif()
