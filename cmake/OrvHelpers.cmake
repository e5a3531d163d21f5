# Build helpers shared by every folder. Sources are globbed per folder so that a new
# unit only needs its .h/.cpp pair; CONFIGURE_DEPENDS re-runs the glob on every build.

function(orv_add_subdirectory_if_exists dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()

# orv_add_library(<name> DIRS <folder>... [DEPS <target>...] [PRIVATE_DEPS <target>...])
# One static library from every .cpp file of the given folders (relative to the
# project root). The project root is the include root: #include "tls/crypto/TlHash.h".
function(orv_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/${dir}/*.h")
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  # A group may hold only headers while its first units are being written.
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Every test has a time limit, so that a hang fails fast instead of holding the whole run.
# Tests of the slow label get the longer one.
set(ORV_TEST_TIMEOUT 300 CACHE STRING "Time limit of each test, in seconds")
set(ORV_SLOW_TEST_TIMEOUT 900 CACHE STRING "Time limit of each test labelled slow, in seconds")

# orv_add_tests(<prefix> DIR <tests folder> DEPS <target>... [GUI_PROCESSORS <n>])
# Test files are sorted into executables by the end of their name, and each executable's
# tests carry the CTest label of its kind:
#   *InteropTest.cpp -> <prefix>_interop_tests (label interop: real peers on 127.0.0.1)
#   *GuiTest.cpp     -> <prefix>_gui_tests     (label gui: Qt offscreen platform)
#   *SlowTest.cpp    -> <prefix>_slow_tests    (label slow)
#   other *Test.cpp  -> <prefix>_tests         (label unit)
# GUI_PROCESSORS: how many of ctest's -j slots each GUI test takes (its PROCESSORS), for tests
# that each run several busy processes at once.
function(orv_add_tests prefix)
  cmake_parse_arguments(ARG "" "DIR;GUI_PROCESSORS" "DEPS" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${ARG_DIR}/*Test.cpp")
  set(interop)
  set(gui)
  set(slow)
  set(unit)
  foreach(f IN LISTS all)
    if(f MATCHES "InteropTest\\.cpp$")
      list(APPEND interop ${f})
    elseif(f MATCHES "GuiTest\\.cpp$")
      list(APPEND gui ${f})
    elseif(f MATCHES "SlowTest\\.cpp$")
      list(APPEND slow ${f})
    else()
      list(APPEND unit ${f})
    endif()
  endforeach()
  foreach(kind unit interop gui slow)
    if(NOT ${kind})
      continue()
    endif()
    # GUI tests need Qt, which a build without the GUI does not look for.
    if(kind STREQUAL "gui" AND NOT ORV_BUILD_GUI)
      continue()
    endif()
    if(kind STREQUAL "unit")
      set(exe ${prefix}_tests)
    else()
      set(exe ${prefix}_${kind}_tests)
    endif()
    add_executable(${exe} ${${kind}})
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} orv_testsupport GTest::gtest_main)
    # Line tables only: a failure's backtrace still names files and lines, and the full
    # debug information of the test files took about 40% of their compile time.
    target_compile_options(${exe} PRIVATE -g1)
    # Under the sanitizers the test files themselves compile unoptimised (40-45% less time
    # each); the code under test keeps its optimisation, and the checks cover test code alike.
    if(ORV_SANITIZE)
      target_compile_options(${exe} PRIVATE -O0)
    endif()
    # The interface language follows the locale; tests expect the English texts. The reference
    # tools (openssl, certtool, convert, xmllint, ...) are the Debian packages that
    # scripts/install-deps installs, whatever the user's PATH puts first (a self-built openssl
    # in /usr/local/bin, a conda environment): the system PATH finds only those.
    set(env "ORV_TESTDATA_DIR=${ORV_TESTDATA_DIR}" "LANGUAGE=en" "PATH=/usr/sbin:/usr/bin:/sbin:/bin")
    if(kind STREQUAL "gui")
      list(APPEND env "QT_QPA_PLATFORM=offscreen")
      # Input is sent as the window system would send it (QTest's mouse and key events).
      target_link_libraries(${exe} PRIVATE Qt6::Test)
    endif()
    # The environment is given through `env` as the tests' launcher: a list-valued
    # ENVIRONMENT property does not survive test discovery (only its first item would).
    set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${env}")
    set(timeout ${ORV_TEST_TIMEOUT})
    if(kind STREQUAL "slow")
      set(timeout ${ORV_SLOW_TEST_TIMEOUT})
    endif()
    set(processors 1)
    if(kind STREQUAL "gui" AND ARG_GUI_PROCESSORS)
      set(processors ${ARG_GUI_PROCESSORS})
    endif()
    # Tests find their fixtures beside their source through __FILE__, which a compiler
    # cache may shorten to a path relative to the build root: run them from there.
    gtest_discover_tests(${exe}
      WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${kind} TIMEOUT ${timeout} PROCESSORS ${processors})
  endforeach()
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/OrvResources.cmake")
