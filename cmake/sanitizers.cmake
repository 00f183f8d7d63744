if(ZOR_SANITIZE STREQUAL "address")
  set(_zor_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(ZOR_SANITIZE STREQUAL "thread")
  set(_zor_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ZOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZOR_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(_zor_san)
  add_compile_options(${_zor_san})
  add_link_options(${_zor_san})
endif()
# ASan+UBSan test runs start one process per test: as position-dependent executables they skip
# the dynamic loader's relocation of every vtable, table and sanitizer descriptor, which is
# most of a short test's time.
if(ZOR_SANITIZE STREQUAL "address")
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
