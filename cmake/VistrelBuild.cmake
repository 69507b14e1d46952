include(GoogleTest)

# A stand-in for one of the in-house libraries: Platform/<name>/Src/*.cpp built as <name>.dll,
# headers in Platform/<name>/Include. Test-only controls live in Platform/<name>/TestInclude and
# are reached through the INTERFACE target <name>TestControls. MinGW exports every symbol of a DLL
# that declares no dllexport, so the stand-ins need no export macros.
function(vtl_platform_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Src/*.cpp)
  add_library(${name} SHARED ${srcs})
  set_target_properties(${name} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/Include)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/TestInclude)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/TestInclude)
  endif()
  target_link_libraries(${name} PUBLIC VtlHostHeaders ${ARG_DEPS})
  # The delay-load helper must stay private to each DLL: exported, it would land in the DLL's own
  # delay-import library and the binding thunk would call itself.
  target_link_options(${name} PRIVATE -Wl,--output-def,${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${name}.def
                      -Wl,--exclude-libs,libVtlDelayImp.a)
  add_library(${name}TestControls INTERFACE)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/TestInclude)
    target_include_directories(${name}TestControls INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/TestInclude)
  endif()
  target_link_libraries(${name}TestControls INTERFACE ${name})
endfunction()

# <name>Delay: links <name>.dll through a delay-import library made by dlltool, so the DLL is
# bound on first call (and found where it was preloaded from).
function(vtl_delay_import name)
  set(def ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${name}.def)
  set(out ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/lib${name}.delay.a)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --dllname ${name}.dll --output-delaylib ${out}
    DEPENDS ${name} VERBATIM)
  add_custom_target(${name}DelayLib DEPENDS ${out})
  add_library(${name}Delay INTERFACE)
  add_dependencies(${name}Delay ${name}DelayLib)
  target_include_directories(${name}Delay INTERFACE $<TARGET_PROPERTY:${name},INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(${name}Delay INTERFACE ${out} VtlDelayImp $<TARGET_PROPERTY:${name},INTERFACE_LINK_LIBRARIES>)
endfunction()

# A delay-import library for a system DLL described by a .def file of ours.
function(vtl_delay_import_system name def)
  set(out ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/lib${name}.delay.a)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --dllname ${name}.dll --output-delaylib ${out}
    DEPENDS ${def} VERBATIM)
  add_custom_target(${name}DelayLib DEPENDS ${out})
  add_library(${name}Delay INTERFACE)
  add_dependencies(${name}Delay ${name}DelayLib)
  target_link_libraries(${name}Delay INTERFACE ${out} VtlDelayImp)
endfunction()

# A GoogleTest program under Wine; tests are listed at ctest time, when Wine is up. PROCESSORS n
# makes each of its tests count as n of ctest's parallel slots (-j), for tests that take much
# memory.
function(vtl_add_test name)
  cmake_parse_arguments(ARG "SERIAL" "PROCESSORS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock VtlTestMain ${ARG_LIBS})
  set(props TIMEOUT 300)
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(ARG_PROCESSORS)
    list(APPEND props PROCESSORS ${ARG_PROCESSORS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${VTL_BIN_DIR} PROPERTIES ${props})
endfunction()
