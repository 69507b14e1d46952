# Debian's packages, reached through a folder of links so that the target build never sees the
# host's whole /usr/include (its glibc headers would clash with MinGW's).
set(VTL_HOST_INCLUDE ${CMAKE_BINARY_DIR}/hostinclude)
file(MAKE_DIRECTORY ${VTL_HOST_INCLUDE})
set(VTL_THIRD_PARTY ${CMAKE_SOURCE_DIR}/third_party)

function(vtl_link_host_include name target)
  if(NOT EXISTS ${target})
    message(FATAL_ERROR "Missing ${target}: run scripts/setup.sh first")
  endif()
  if(NOT EXISTS ${VTL_HOST_INCLUDE}/${name})
    file(CREATE_LINK ${target} ${VTL_HOST_INCLUDE}/${name} SYMBOLIC)
  endif()
endfunction()

vtl_link_host_include(boost /usr/include/boost)
vtl_link_host_include(directx /usr/include/directx)
vtl_link_host_include(dxguids /usr/include/dxguids)
vtl_link_host_include(CL /usr/include/CL)
vtl_link_host_include(GL ${VTL_THIRD_PARTY}/glew/include/GL)
if(EXISTS /usr/local/cuda/include/cuda.h)
  vtl_link_host_include(cuda.h /usr/local/cuda/include/cuda.h)
endif()

add_library(VtlHostHeaders INTERFACE)
target_include_directories(VtlHostHeaders SYSTEM INTERFACE ${VTL_HOST_INCLUDE})
target_compile_definitions(VtlHostHeaders INTERFACE BOOST_ALL_NO_LIB BOOST_USE_WINDOWS_H)

# GLEW, built for the target from Debian's source package.
add_library(glew_static STATIC ${VTL_THIRD_PARTY}/glew/src/glew.c)
target_compile_definitions(glew_static PUBLIC GLEW_STATIC)
target_include_directories(glew_static SYSTEM PUBLIC ${VTL_HOST_INCLUDE})
target_compile_options(glew_static PRIVATE -w)
target_link_libraries(glew_static PUBLIC opengl32)

# GoogleTest sources from Debian's package, built for the target.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# MinGW's runtime DLLs go beside the executables.
foreach(dll /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll
            /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_s_seh-1.dll
            /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)
  file(COPY ${dll} DESTINATION ${VTL_BIN_DIR})
endforeach()

# The delay-load helper: MinGW's implementation renamed, behind a wrapper that preserves the
# floating-point argument registers (see DelayLoad/DelayLoadHelper.S).
set(VTL_DELAYIMP_DIR ${CMAKE_BINARY_DIR}/delayimp)
set(VTL_DELAYIMP_OBJECT ${VTL_DELAYIMP_DIR}/vtl_delayimp.obj)
if(NOT EXISTS ${VTL_DELAYIMP_OBJECT})
  file(MAKE_DIRECTORY ${VTL_DELAYIMP_DIR})
  execute_process(COMMAND x86_64-w64-mingw32-ar x /usr/x86_64-w64-mingw32/lib/libmingwex.a
                          lib64_libmingwex_a-delayimp.o
                  WORKING_DIRECTORY ${VTL_DELAYIMP_DIR} RESULT_VARIABLE ar_result)
  execute_process(COMMAND x86_64-w64-mingw32-objcopy
                          --redefine-sym __delayLoadHelper2=__vtlDelayLoadHelper2
                          --redefine-sym __HrLoadAllImportsForDll=__vtlHrLoadAllImportsForDll
                          --redefine-sym __FUnloadDelayLoadedDLL2=__vtlFUnloadDelayLoadedDLL2
                          lib64_libmingwex_a-delayimp.o ${VTL_DELAYIMP_OBJECT}
                  WORKING_DIRECTORY ${VTL_DELAYIMP_DIR} RESULT_VARIABLE objcopy_result)
  if(NOT ar_result EQUAL 0 OR NOT objcopy_result EQUAL 0)
    message(FATAL_ERROR "Cannot prepare the delay-load helper from MinGW's libmingwex.a")
  endif()
endif()
add_library(VtlDelayImp STATIC ${CMAKE_SOURCE_DIR}/cmake/DelayLoad/DelayLoadHelper.S ${VTL_DELAYIMP_OBJECT})
set_target_properties(VtlDelayImp PROPERTIES LINKER_LANGUAGE C)

# Google Benchmark from Debian's source package, built for the target; only Bench/ links it.
set(BENCHMARK_ENABLE_TESTING OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_GTEST_TESTS OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_WERROR OFF CACHE BOOL "" FORCE)
set(BENCHMARK_INSTALL_DOCS OFF CACHE BOOL "" FORCE)
if(NOT EXISTS ${VTL_THIRD_PARTY}/benchmark/CMakeLists.txt)
  message(FATAL_ERROR "Missing ${VTL_THIRD_PARTY}/benchmark: run scripts/setup.sh first")
endif()
# Debian's package reads no git tags; "0.0.0" makes it take the version of its project().
set(GIT_VERSION 0.0.0)
add_subdirectory(${VTL_THIRD_PARTY}/benchmark ${CMAKE_BINARY_DIR}/benchmark EXCLUDE_FROM_ALL)
# It calls the ANSI forms of the Windows functions by their plain names.
target_compile_options(benchmark PRIVATE -UUNICODE -U_UNICODE)

# libyuv from Debian's source package, built for the target: the luma-chroma to BGRA conversions of
# the host frames. Without LIBYUV_UNLIMITED_DATA it caps the blue-from-Cb coefficient, which puts
# BT.709 blues off by up to 15 steps.
set(VTL_LIBYUV ${VTL_THIRD_PARTY}/libyuv)
if(NOT EXISTS ${VTL_LIBYUV}/source/convert_argb.cc)
  message(FATAL_ERROR "Missing ${VTL_LIBYUV}: run scripts/setup.sh first")
endif()
add_library(yuv_static STATIC
  ${VTL_LIBYUV}/source/convert_argb.cc
  ${VTL_LIBYUV}/source/cpu_id.cc
  ${VTL_LIBYUV}/source/planar_functions.cc
  ${VTL_LIBYUV}/source/row_any.cc
  ${VTL_LIBYUV}/source/row_common.cc
  ${VTL_LIBYUV}/source/row_gcc.cc
  ${VTL_LIBYUV}/source/scale.cc
  ${VTL_LIBYUV}/source/scale_any.cc
  ${VTL_LIBYUV}/source/scale_common.cc
  ${VTL_LIBYUV}/source/scale_gcc.cc)
target_include_directories(yuv_static SYSTEM PUBLIC ${VTL_LIBYUV}/include)
target_compile_definitions(yuv_static PRIVATE LIBYUV_UNLIMITED_DATA)
target_compile_options(yuv_static PRIVATE -w)
