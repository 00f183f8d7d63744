# cmake -DSDK=<installed tree> -DEXAMPLE=<examples/order_demo> -DWORK=<scratch dir> -DCXX=<compiler>
#       -DFLAGS=<compile and link flags> -DLIBDIR=<lib dir name> -P find_package.cmake
# An application's two ways to find the installed library: the example's own CMake project
# through find_package(zorzovuvori CONFIG), and a program built with pkg-config's flags alone.
find_program(CCACHE ccache)
set(launcher "")
if(CCACHE)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE})
endif()
file(REMOVE_RECURSE ${WORK})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Only the installed tree on the search path: nothing of the source or build tree.
run("configuring the example through find_package"
  ${CMAKE_COMMAND} -S ${EXAMPLE} -B ${WORK}/example -G Ninja -DCMAKE_BUILD_TYPE=Debug
    -DCMAKE_PREFIX_PATH=${SDK} -DCMAKE_CXX_COMPILER=${CXX} ${launcher}
    "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run("building the example" ${CMAKE_COMMAND} --build ${WORK}/example)
if(NOT EXISTS ${WORK}/example/order_demo)
  message(FATAL_ERROR "the example was not built")
endif()

find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${SDK}/${LIBDIR}/pkgconfig)
run("pkg-config" ${PKG_CONFIG} --cflags --libs zorzovuvori)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
file(WRITE ${WORK}/pc/program.cc
  "#include <zor_zovuv_ori/zor_zovuv_ori.h>\nint main() { return 0; }\n")
run("building a program with pkg-config's flags"
  ${CXX} -std=c++17 ${flags} ${WORK}/pc/program.cc -o ${WORK}/pc/program ${pc_flags})
message(STATUS "find_package and pkg-config (${pc_flags}) both found ${SDK}")
