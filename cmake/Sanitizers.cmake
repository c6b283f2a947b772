# Instrumented builds of our own code. ROOT comes prebuilt from the wheel and is never
# instrumented; only what this project compiles (the two libraries, their dictionaries and
# the programs linking them) carries the sanitizer flags.
#
#   -DSANITIZE=ON  AddressSanitizer + UndefinedBehaviorSanitizer for the libraries and the
#                  GoogleTest programs (the build `make sanitize` uses).
#   -DSANITIZE_THREAD=ON
#                  ThreadSanitizer for the libraries and the GoogleTest programs (the build
#                  `make tsan` uses, which runs the tests that exercise threads). Its
#                  programs fail on any report that is not suppressed (tsan.supp).
#   -DFUZZ=ON      libFuzzer targets of the text readers (build with CMAKE_CXX_COMPILER=clang++;
#                  `make fuzz`, `make fuzz-long`). The libraries get coverage instrumentation
#                  (-fsanitize=fuzzer-no-link) plus ASan/UBSan; see fuzz/CMakeLists.txt.
option(SANITIZE "Build our libraries and C++ tests with AddressSanitizer and UBSan" OFF)
option(SANITIZE_THREAD "Build our libraries and C++ tests with ThreadSanitizer" OFF)
option(FUZZ "Build the libFuzzer targets of the file readers (needs clang++)" OFF)

set(SANITIZER_DIR "${CMAKE_CURRENT_LIST_DIR}/../tests/sanitizers")
get_filename_component(SANITIZER_DIR "${SANITIZER_DIR}" ABSOLUTE)

# UBSan reports are kept recoverable at compile time so that ubsan.supp can apply at all;
# halt_on_error=1 (sanitizer_defaults.cxx) then makes every unsuppressed report fatal.
set(_san_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-optimize-sibling-calls)

if(SANITIZE AND FUZZ)
  message(FATAL_ERROR "SANITIZE and FUZZ are separate builds; configure one build folder for each")
endif()
if(SANITIZE_THREAD AND (SANITIZE OR FUZZ))
  message(FATAL_ERROR "ThreadSanitizer cannot be combined with ASan; configure a build folder of its own")
endif()

if(SANITIZE OR FUZZ OR SANITIZE_THREAD)
  # The run-time options and suppression files, compiled into the programs of the build so
  # that a program behaves the same under ctest, at test discovery and when run by hand.
  add_library(SanitizerDefaults OBJECT "${SANITIZER_DIR}/sanitizer_defaults.cxx")
  target_compile_definitions(SanitizerDefaults PRIVATE "SANITIZER_SUPP_DIR=\"${SANITIZER_DIR}\"")
endif()

# Optimisation and debug information of the instrumented builds, given after (and so in place
# of) the -O2 -g of RelWithDebInfo. -O1 is the level both sanitizers are documented for: every
# access is still checked, and the compile takes half the time of -O2. A report names
# functions, files and lines, which line tables alone (-g1) give; full debug information
# would double the compile time again and checks nothing more.
set(_san_build_flags -O1 -g1)

# A build of the libraries and the GoogleTest programs with the given sanitizer flags.
macro(_sanitized_test_build)
  add_compile_options(${_san_build_flags} ${ARGN})
  add_link_options(${ARGN})
  # Every executable of this build is a test program.
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:SanitizerDefaults>")
  # `make sanitize` builds just the libraries and the GoogleTest programs (and what they run);
  # `make tsan` only the programs that hold the threaded tests.
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _sanitize_programs_target)
endmacro()

if(SANITIZE)
  _sanitized_test_build(${_san_flags})
  message(STATUS "Sanitizers: ASan + UBSan on our libraries and test programs")
endif()

if(SANITIZE_THREAD)
  _sanitized_test_build(-fsanitize=thread -fno-omit-frame-pointer)
  # A report is fatal through halt_on_error (sanitizer_defaults.cxx); this makes a test fail
  # as well when a report reaches its output by another way (e.g. a child process).
  set(SANITIZER_FAIL_REGEX "(WARNING|ERROR|FATAL): ThreadSanitizer|ThreadSanitizer: reported")
  # For the few sources that only call into ROOT's thread pool: the closures its inline
  # templates build are part of the pool, uninstrumented like the rest of ROOT, and the
  # pool's ordering is declared to TSan by our code around the call.
  set(SANITIZER_LIKE_ROOT_FLAGS -fno-sanitize=thread)
  message(STATUS "Sanitizers: ThreadSanitizer on our libraries and test programs")
endif()

function(_sanitize_programs_target)
  add_custom_target(sanitize_programs)
  foreach(_t ferlan_tests vessa_tests tools_tests)
    if(TARGET ${_t})
      add_dependencies(sanitize_programs ${_t})
    endif()
  endforeach()
endfunction()

if(FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FUZZ=ON needs clang++ (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage feedback and the memory checks for everything we compile; the fuzz programs
  # themselves add -fsanitize=fuzzer at link time (fuzz/CMakeLists.txt).
  add_compile_options(${_san_build_flags} -fsanitize=fuzzer-no-link ${_san_flags})
  add_link_options(-fsanitize=address,undefined)
  # The targets themselves are in fuzz/, added by the top-level CMakeLists.txt when FUZZ is on.
  message(STATUS "Fuzz: libFuzzer targets with ASan + UBSan")
endif()
