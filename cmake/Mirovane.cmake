# Build conventions shared by every component.
#
# mirovane_component(<name> SOURCES ... [LIBS ...]) makes a static, position-independent library that is
# linked whole into libmirovane.so and can be linked directly by tests. Per-file instruction sets follow
# the file name: *_sse41.cpp gets -msse4.1, *_avx2.cpp gets -mavx2 (the baseline is x86-64, so SSE2).

set(MIROVANE_COMPONENTS "" CACHE INTERNAL "")

function(mirovane_apply_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off)
  if(MIROVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(MIROVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(MIROVANE_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()

function(mirovane_simd_flags)
  foreach(src IN LISTS ARGN)
    if(src MATCHES "_avx2\\.(cpp|c)$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2")
    elseif(src MATCHES "_sse41\\.(cpp|c)$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-msse4.1")
    elseif(src MATCHES "_ssse3\\.(cpp|c)$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mssse3")
    endif()
  endforeach()
endfunction()

function(mirovane_component name)
  cmake_parse_arguments(C "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC ${C_SOURCES})
  mirovane_simd_flags(${C_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PRIVATE ${C_LIBS} PUBLIC ${C_PUBLIC_LIBS})
  mirovane_apply_flags(${name})
  set(MIROVANE_COMPONENTS ${MIROVANE_COMPONENTS} ${name} CACHE INTERNAL "")
endfunction()

# mirovane_test(<name> SOURCES ... [LIBS ...] [LABELS ...]) makes a GoogleTest program run by CTest.
function(mirovane_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  mirovane_simd_flags(${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} mvtest_support GTest::gtest GTest::gtest_main Threads::Threads)
  mirovane_apply_flags(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "MIROVANE_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;MIROVANE_LIBRARY=$<TARGET_FILE:mirovane>")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt, so a new component
# needs no line in its parent.
macro(mirovane_add_subfolders)
  file(GLOB _mv_subdirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _mv_subdirs)
  foreach(_mv_dir IN LISTS _mv_subdirs)
    if(IS_DIRECTORY ${_mv_dir} AND EXISTS ${_mv_dir}/CMakeLists.txt)
      add_subdirectory(${_mv_dir})
    endif()
  endforeach()
endmacro()
