# Shared settings for every target of our own code.

function(tervalane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

if(TERVALANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Libraries follow BUILD_SHARED_LIBS: the application is one static program,
# while the test build links shared libraries, so the sanitizers' metadata of
# each library exists once on disk instead of once in every test program.

# Every test program carries the debug information and the relocations of
# all it links; compressed debug sections and packed relative relocations
# take a third off each program.
add_link_options(LINKER:--compress-debug-sections=zlib LINKER:-z,pack-relative-relocs)

# Engine targets must never reach Qt: linking a Qt target into one fails the
# configure step instead of creeping in unnoticed.
function(tervalane_engine_library target)
  add_library(${target} ${ARGN})
  tervalane_warnings(${target})
  set_property(GLOBAL APPEND PROPERTY TERVALANE_ENGINE_TARGETS ${target})
endfunction()

# Collects every library a target reaches through its link interface.
function(tervalane_reached_libraries target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(direct ${current} LINK_LIBRARIES)
    get_target_property(public ${current} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS direct public)
      if(lib AND NOT lib MATCHES "-NOTFOUND$" AND NOT lib MATCHES "^\\$<")
        list(APPEND queue ${lib})
        list(APPEND reached ${lib})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
endfunction()

# Main-thread models and their layers use QtCore, never widgets or the GUI module.
function(tervalane_main_thread_library target)
  set_property(GLOBAL APPEND PROPERTY TERVALANE_MAIN_THREAD_TARGETS ${target})
endfunction()

# Fails the configure step when a target of the given kind reaches a library
# whose name matches forbidden.
function(tervalane_forbid_links property forbidden kind)
  get_property(targets GLOBAL PROPERTY ${property})
  foreach(target IN LISTS targets)
    tervalane_reached_libraries(${target} libs)
    foreach(lib IN LISTS libs)
      if(lib MATCHES "${forbidden}")
        message(FATAL_ERROR "${target} is ${kind} and must not link ${lib}")
      endif()
    endforeach()
  endforeach()
endfunction()

function(tervalane_check_engines)
  tervalane_forbid_links(TERVALANE_ENGINE_TARGETS "Qt6?::|QCoro" "engine code")
  tervalane_forbid_links(TERVALANE_MAIN_THREAD_TARGETS "Qt6?::(Widgets|Gui)$|QCoro6?::Widgets"
                         "main-thread model code")
endfunction()

# tervalane_add_test(<folder> <name> SOURCES ... [LIBS ...] [ENVIRONMENT ...])
# One GoogleTest executable; its CTest names begin with the folder, so one
# folder's tests run alone with ctest -R '^folder\.'.
function(tervalane_add_test folder name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENVIRONMENT;LAUNCHER" ${ARGN})
  set(exe ${folder}_${name}_tests)
  add_executable(${exe} ${T_SOURCES})
  tervalane_warnings(${exe})
  target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A list value would be split into separate property arguments; keep it whole.
  string(REPLACE ";" "\\;" environment "${T_ENVIRONMENT}")
  set(props ENVIRONMENT "${environment}")
  if(T_LAUNCHER)
    set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR "${T_LAUNCHER}")
  endif()
  gtest_discover_tests(${exe}
    TEST_PREFIX "${folder}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
