# cmake -DDIR=<include dir> -P public_headers.cmake
# Fails when a header of DIR/zor_zovuv_ori/ includes anything but a standard header or another
# header of that folder: an application has nothing else on its include path.
file(GLOB headers ${DIR}/zor_zovuv_ori/*)
if(NOT headers)
  message(FATAL_ERROR "no public headers under ${DIR}/zor_zovuv_ori")
endif()
set(bad 0)
foreach(header ${headers})
  file(STRINGS ${header} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]+(<[a-z_]+>|\"zor_zovuv_ori/[a-z_]+\\.(h|inc)\"|<zor_zovuv_ori/[a-z_]+\\.(h|inc)>)")
      message(SEND_ERROR "${header}: ${line}")
      math(EXPR bad "${bad} + 1")
    endif()
  endforeach()
endforeach()
list(LENGTH headers count)
message(STATUS "${count} public headers, ${bad} with other includes")
