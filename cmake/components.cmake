# zor_component(NAME DIR dir [RECURSE] [DEPS components...] [LIBS external...])
# An object library zor_<NAME> over the .cc files of DIR. Nothing is made for a folder
# without sources yet, so later folders slot in by existing.
set_property(GLOBAL PROPERTY ZOR_COMPONENTS "")

# The public headers an application includes as <zor_zovuv_ori/...>, spread over the folders of the
# components that define them; every component and test sees them the same way.
set(ZOR_PUBLIC_INCLUDE_DIRS
  ${CMAKE_SOURCE_DIR}/client/errors/include
  ${CMAKE_SOURCE_DIR}/client/core/include
  ${CMAKE_SOURCE_DIR}/client/messages/include)
# The kit's public headers, as an application names them (<kit/...>), and the internal ones
# they include; installed under include/zorzovuvori/.
set(ZOR_KIT_PUBLIC_HEADERS
  kit/foundation/export.h
  kit/foundation/property.h
  kit/foundation/monitor_sinker.h
  kit/foundation/monitor_face.h
  kit/foundation/record_msg_binary.h
  kit/foundation/continue_memory.h
  kit/foundation/record_to_local_file.h
  kit/rudp_engine/events.h
  kit/rudp_engine/handlers.h
  kit/rudp_engine/rudp_face.h
  kit/tcp_engine/face_types.h
  kit/tcp_engine/tcp_engine.h
  kit/tcp_engine/endpoint.h
  kit/tcp_engine/message.h
  kit/tcp_engine/event.h
  kit/tcp_engine/handlers.h
  kit/tcp_engine/acceptor.h)

# Each component compiles as a few large units (ZOR_UNITY_COMPONENTS): the heavy headers and
# the templates the files share are parsed and generated once per unit instead of once per
# file, which roughly halves the library's compile time. A file that cannot share a unit
# (a name clash in its anonymous namespace) sets SKIP_UNITY_BUILD_INCLUSION.
# The test command turns it on; a library built for use keeps one unit per file.
option(ZOR_UNITY_COMPONENTS "Compile each library component as a few large units" OFF)
set(ZOR_UNITY_COMPONENT_FILES 10 CACHE STRING "Most files in one unit of a library component")
# Files compiled alone: those whose anonymous-namespace helpers share a name with another
# file's of their component, and the heaviest ones.
set(ZOR_UNITY_SKIP
  kit/foundation/mpsc_queue.cc
  kit/foundation/shm_factory.cc
  kit/rudp_engine/send_path.cc
  kit/tcp_engine/endpoint_registry.cc
  client/session/transport/udp_connection_impl.cc
  client/session/strategies/session_requests.cc
  client/session/strategies/login_steps.cc
  client/session/strategies/recovering_strategy.cc
  client/session/strategies/session_base_function.cc
  client/session/strategies/user_connection_strategy.cc
  client/session/states/session_establishing_state.cc
  client/session/states/session_establishing_state_anon.cc
  client/session/states/session_establishing_state_user.cc
  client/messages/requests/transfers/transfer_requests.cc
  client/dispatch/transfer_answers.cc
  client/dispatch/message_handler_ext.cc
  client/dispatch/order_status_ack.cc
  # Heavy template tables and message classes: sharing a unit only makes them slower.
  client/messages/journal/typed_journal_rows.cc
  client/instrumentation/external_msg_table.cc
  client/messages/requests/cash_orders/cash_order_requests.cc
  client/messages/requests/cash_queries/cash_query_requests.cc
  client/messages/requests/info_queries/info_query_requests.cc
  client/messages/requests/margin_orders/margin_cancel_repay_requests.cc
  client/messages/requests/margin_orders/margin_order_requests.cc
  client/messages/requests/margin_queries/margin_query_requests.cc
  client/messages/responses/cash_order_results.cc
  client/messages/responses/cash_query_results.cc
  client/messages/responses/cash_share_results.cc
  client/messages/responses/info_results.cc)
# Keeps the files `base`/<each further argument> out of the units of the targets of the calling
# directory.
function(zor_unity_skip base)
  foreach(src ${ARGN})
    set_source_files_properties(${base}/${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
if(ZOR_UNITY_COMPONENTS)
  zor_unity_skip(${CMAKE_SOURCE_DIR} ${ZOR_UNITY_SKIP})
endif()
function(zor_unity_component target)
  if(ZOR_UNITY_COMPONENTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${ZOR_UNITY_COMPONENT_FILES})
  endif()
endfunction()

function(zor_component name)
  cmake_parse_arguments(A "RECURSE" "DIR" "DEPS;LIBS" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/${A_DIR})
  if(A_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cc)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cc)
  endif()
  set_property(GLOBAL PROPERTY ZOR_DEPS_${name} "${A_DEPS}")
  # External libraries of this component and of all it depends on, as a plain list: a chain of
  # $<TARGET_PROPERTY:...,INTERFACE_LINK_LIBRARIES> reached the link line unevaluated.
  set(libs ${A_LIBS})
  foreach(dep ${A_DEPS})
    get_property(dep_libs GLOBAL PROPERTY ZOR_LIBS_${dep})
    list(APPEND libs ${dep_libs})
  endforeach()
  list(REMOVE_DUPLICATES libs)
  set_property(GLOBAL PROPERTY ZOR_LIBS_${name} "${libs}")
  if(NOT srcs)
    return()
  endif()
  # Built only when something links it: the ThreadSanitizer and fuzz builds make a subset.
  add_library(zor_${name} OBJECT EXCLUDE_FROM_ALL ${srcs})
  set_target_properties(zor_${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(zor_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${ZOR_PUBLIC_INCLUDE_DIRS})
  target_compile_definitions(zor_${name} PRIVATE ZOR_BUILDING_LIBRARY)
  target_link_libraries(zor_${name} PUBLIC ${libs})
  zor_unity_component(zor_${name})
  set_property(GLOBAL APPEND PROPERTY ZOR_COMPONENTS ${name})
endfunction()

# The components NAMES need, with everything they depend on.
function(zor_component_closure out)
  set(todo ${ARGN})
  set(done "")
  while(todo)
    list(POP_FRONT todo c)
    if(c IN_LIST done)
      continue()
    endif()
    list(APPEND done ${c})
    get_property(deps GLOBAL PROPERTY ZOR_DEPS_${c})
    list(APPEND todo ${deps})
  endwhile()
  set(${out} ${done} PARENT_SCOPE)
endfunction()

# Links the objects of COMPONENTS and of all they depend on into TARGET.
function(zor_link_components target)
  zor_component_closure(all ${ARGN})
  foreach(c ${all})
    if(TARGET zor_${c})
      target_link_libraries(${target} PRIVATE zor_${c})
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${ZOR_PUBLIC_INCLUDE_DIRS})
endfunction()

function(zor_shared_library name)
  get_property(comps GLOBAL PROPERTY ZOR_COMPONENTS)
  add_library(${name} SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cc)
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  zor_link_components(${name} ${comps})
  # Only the library's own API is exported; the script lists what that is.
  set(version_script ${CMAKE_SOURCE_DIR}/cmake/zorzovuvori.version)
  target_link_options(${name} PRIVATE -Wl,--version-script=${version_script})
  # clang links the sanitizer runtimes into executables only: a sanitized shared library
  # leaves their symbols to the program that loads it.
  if(NOT (ZOR_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${version_script})
endfunction()
