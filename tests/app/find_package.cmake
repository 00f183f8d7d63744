# cmake -DSDK=<installed tree> -DEXAMPLE=<examples/order_demo> -DFIRST=<examples/first_order>
#       -DWORK=<scratch dir> -DCXX=<compiler>
#       -DFLAGS=<compile and link flags> -DLIBDIR=<lib dir name> -DBINDIR=<bin dir name>
#       -DDATADIR=<share dir name> -DKIT_HEADERS=<kit headers> -P find_package.cmake
# An application's two ways to find the installed library, each built and run: the example's
# own CMake project through find_package(zorzovuvori CONFIG), and programs built with
# pkg-config's flags alone (one over the client's header, one over a kit header), with the run
# path the README gives. A wrong run path or library name fails the run, not only the link.
# Also what the install puts beside the library: the programs and the example settings. Then the
# README's steps for trying the installed library: the example run against the installed
# simulator with its installed script, first with no settings file (the example's properties are
# all it needs), then with the example settings copied beside the library, where it reads them.
# The README's first program (examples/first_order) is built the same way and run against the
# installed simulator too, with its properties alone.
find_program(CCACHE ccache)
set(launcher "")
if(CCACHE)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE})
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Runs a built program with the library's directory on no search path but its own run path.
function(run_program what expected_rc expected_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc STREQUAL "${expected_rc}" OR NOT out MATCHES "${expected_text}")
    message(FATAL_ERROR "${what}: exit ${rc} (expected ${expected_rc}), output:\n${out}")
  endif()
endfunction()

# A prefix of the test's own, linked from the installed tree, since the test puts a file beside
# its library. Only that prefix on the search path: nothing of the source or build tree.
set(prefix ${WORK}/prefix)
run("linking the installed tree" cp -al ${SDK} ${prefix})
run("configuring the example through find_package"
  ${CMAKE_COMMAND} -S ${EXAMPLE} -B ${WORK}/example -G Ninja -DCMAKE_BUILD_TYPE=Debug
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} ${launcher}
    "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run("building the example" ${CMAKE_COMMAND} --build ${WORK}/example)
if(NOT EXISTS ${WORK}/example/order_demo)
  message(FATAL_ERROR "the example was not built")
endif()
# Without arguments it loads the library, then prints its usage and exits with 2.
run_program("running the example" 2 "usage: .*order_demo <gateway ip:port> <cust_id>"
  ${WORK}/example/order_demo)

find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run("pkg-config" ${PKG_CONFIG} --cflags --libs zorzovuvori)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run("pkg-config --variable=libdir" ${PKG_CONFIG} --variable=libdir zorzovuvori)
string(STRIP "${run_output}" pc_libdir)
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
set(warnings -Wall -Wextra -Wpedantic -Werror)

file(WRITE ${WORK}/pc/program.cc [=[
#include <zor_zovuv_ori/zor_zovuv_ori.h>
#include <cstdio>
#include <cstring>
int main() {
    zor::zovuv_ori::ZORProperties properties;
    properties.SetValue("locations", "127.0.0.1:1");
    const char* value = properties.GetValue("locations", "");
    std::printf("locations=%s\n", value);
    return std::strcmp(value, "127.0.0.1:1") == 0 ? 0 : 1;
}
]=])
run("building a program with pkg-config's flags"
  ${CXX} -std=c++17 ${warnings} ${flags} ${WORK}/pc/program.cc -o ${WORK}/pc/program ${pc_flags}
    -Wl,-rpath,${pc_libdir} -pthread)
run_program("running the pkg-config program" 0 "locations=127\\.0\\.0\\.1:1" ${WORK}/pc/program)

# The kit's public face from the installed tree only: every one of its headers, and a
# configuration bag used.
set(kit_includes "")
foreach(header ${KIT_HEADERS})
  string(APPEND kit_includes "#include <${header}>\n")
endforeach()
file(WRITE ${WORK}/pc/kit_program.cc "${kit_includes}" [=[
#include <cstdio>
int main() {
    tuk::Property p;
    p.SetValue("engine.threads", 3);
    const int threads = p.GetValue("engine.threads", 0);
    std::printf("threads=%d\n", threads);
    return threads == 3 ? 0 : 1;
}
]=])
run("building a program over the kit's headers with pkg-config's flags"
  ${CXX} -std=c++17 ${warnings} ${flags} ${WORK}/pc/kit_program.cc -o ${WORK}/pc/kit_program
    ${pc_flags} -Wl,-rpath,${pc_libdir} -pthread)
run_program("running the kit program" 0 "threads=3" ${WORK}/pc/kit_program)

# The programs and the example settings the install puts in bin/ and share/zorzovuvori/.
foreach(file ${DATADIR}/zorzovuvori/zor_zovuv_ori.xml ${DATADIR}/zorzovuvori/latency_rules.cfg
             ${DATADIR}/zorzovuvori/gateway_script.txt)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${prefix}/${file}")
  endif()
endforeach()
run_program("running the installed latency_report" 0 "--latency-data-dir"
  ${prefix}/${BINDIR}/latency_report --help)
run_program("running the installed gateway_simulator" 0 "usage: gateway_simulator"
  ${prefix}/${BINDIR}/gateway_simulator --help)

set(demo ${CMAKE_CURRENT_LIST_DIR}/installed_demo.sh ${prefix} ${WORK}/example/order_demo)
run("the example, its properties alone, against the installed simulator" ${demo} ${WORK}/run1)

# The README's first program: its own CMake project, the warnings an application may turn on.
run("configuring the first program through find_package"
  ${CMAKE_COMMAND} -S ${FIRST} -B ${WORK}/first -G Ninja -DCMAKE_BUILD_TYPE=Debug
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} ${launcher}
    "-DCMAKE_CXX_FLAGS=${FLAGS} -Wall -Wextra -Wpedantic -Werror" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run("building the first program" ${CMAKE_COMMAND} --build ${WORK}/first)
run("the first program against the installed simulator"
  ${CMAKE_CURRENT_LIST_DIR}/installed_demo.sh ${prefix} ${WORK}/first/first_order ${WORK}/run_first)
if(NOT run_output MATCHES "order 1: error 0, number [1-9]")
  message(FATAL_ERROR "the first program's order was not answered:\n${run_output}")
endif()
file(REMOVE_RECURSE ${WORK}/example/log)
run("copying the example settings beside the library" ${CMAKE_COMMAND} -E copy
  ${prefix}/${DATADIR}/zorzovuvori/zor_zovuv_ori.xml ${prefix}/${LIBDIR}/)
run("the example with the settings beside the library" ${demo} ${WORK}/run2)
# log_level 5 comes from the file alone; its latency files are of no use here.
file(GLOB common_log ${WORK}/example/log/zovuv_ori_common_log*.log)
set(log_text "")
if(common_log)
  file(READ ${common_log} log_text)
endif()
if(NOT log_text MATCHES "Init parameter\\. log_level: 5,")
  message(FATAL_ERROR "the settings beside ${prefix}/${LIBDIR}/libzorzovuvori.so were not read:\n"
    "${log_text}")
endif()
file(REMOVE_RECURSE ${WORK}/example/zovuv_ori_latency_data)
message(STATUS "find_package and pkg-config (${pc_flags}) both found ${prefix}, and their programs "
  "ran; the example ran against the installed simulator with and without the settings file, "
  "and the first program's order was answered")
