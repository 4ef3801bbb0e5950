# What keeps a fresh build within CI's budget on a small machine: unity batches, precompiled headers and a
# fast linker. Each can be turned off (-DENGINE_UNITY=OFF, -DENGINE_PCH=OFF) to check that every source still
# compiles on its own with the includes it names.

option(ENGINE_UNITY "Compile the engine and the test programs in unity batches" ON)
set(ENGINE_UNITY_BATCH_SIZE 16 CACHE STRING "Most sources in one unity batch")
# The engine's batches are larger: every batch instantiates and compiles again the templates and inline
# functions its sources share, so fewer batches cost less CPU time (at -O3 most of all), for a longer longest step.
set(ENGINE_UNITY_ENGINE_BATCH_SIZE 64 CACHE STRING "Most engine sources in one unity batch")
option(ENGINE_PCH "Precompile the headers most sources include" ON)

# The sanitizer build keeps line tables only: a sanitizer's report still names the file and line of every frame,
# while compiles, links and the test programs shrink. -DENGINE_SANITIZE_DEBUG_INFO=-g gives full debug info back.
set(ENGINE_SANITIZE_DEBUG_INFO "-g1" CACHE STRING "Debug-information option of the sanitizer build")
if(ENGINE_SANITIZE)
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1${ENGINE_SANITIZE_DEBUG_INFO}\\2" CMAKE_${lang}_FLAGS_DEBUG
           "${CMAKE_${lang}_FLAGS_DEBUG}")
  endforeach()
endif()
# So does the ThreadSanitizer build (RelWithDebInfo): its reports name files and lines from the line tables.
if(ENGINE_TSAN)
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1${ENGINE_SANITIZE_DEBUG_INFO}\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO
           "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()

# lld links the large Debug and sanitizer programs in a fraction of the time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ENGINE_HAVE_LLD)
# Its own threads cost more than they save: ninja already runs the links side by side, and the threads'
# writes to one mapped output file cost the kernel more than the work they share (two dozen links of the
# sanitizer build: 57 CPU-s with a thread per core, 36 with one, and sooner done).
if(ENGINE_HAVE_LLD)
  add_link_options(-fuse-ld=lld -Wl,--threads=1)
endif()
# The Debug programs are linked two dozen times a build and started some five hundred times by the tests, never
# shipped: they leave out lld's merging of equal strings, a quarter of each link's time for 1.5% more bytes.
if(ENGINE_HAVE_LLD AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_link_options(-Wl,-O0)
endif()

# Replaces a target's sources by unity batches: generated files that include the sources by their path from
# the source folder, so that their text (and the compiler cache's key) is the same in every clone. A batch
# takes the sources of one folder only; sources with properties of their own (a definition that only they
# read) stay apart. File-local names must therefore differ between the sources of one folder: name helpers
# after what they serve, not after their file's purpose alone.
function(engine_unity_build target)
  if(NOT ENGINE_UNITY)
    return()
  endif()
  # An optional second argument: the most sources in one batch, in place of ENGINE_UNITY_BATCH_SIZE.
  set(batch_size ${ENGINE_UNITY_BATCH_SIZE})
  if(ARGC GREATER 1)
    set(batch_size ${ARGV1})
  endif()
  get_target_property(sources ${target} SOURCES)
  set(batched "")
  set(folders "")
  foreach(source IN LISTS sources)
    get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
    get_source_file_property(options ${source} COMPILE_OPTIONS)
    if(source MATCHES "\\.cpp$" AND NOT definitions AND NOT options)
      list(APPEND batched ${source})
      get_filename_component(folder ${source} DIRECTORY)
      list(APPEND folders ${folder})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)
  set(unity_sources "")
  foreach(folder IN LISTS folders)
    set(members "")
    foreach(source IN LISTS batched)
      get_filename_component(source_folder ${source} DIRECTORY)
      if(source_folder STREQUAL folder)
        list(APPEND members ${source})
      endif()
    endforeach()
    list(SORT members)
    list(LENGTH members count)
    if(count LESS 2)
      continue()
    endif()
    file(RELATIVE_PATH relative_folder ${CMAKE_SOURCE_DIR} ${folder})
    string(REPLACE "/" "_" name ${relative_folder})
    # Batches of nearly equal size rather than full ones and a short last one.
    math(EXPR batches "(${count} + ${batch_size} - 1) / ${batch_size}")
    set(taken 0)
    foreach(batch RANGE 1 ${batches})
      math(EXPR last "(${count} * ${batch}) / ${batches}")
      set(text "// Generated: one unity batch of ${target}.\n")
      while(taken LESS last)
        list(GET members ${taken} source)
        file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
        string(APPEND text "#include \"${relative}\"\n")
        math(EXPR taken "${taken} + 1")
      endwhile()
      set(unity_source ${CMAKE_BINARY_DIR}/unity/${target}/${name}_${batch}.cpp)
      file(CONFIGURE OUTPUT ${unity_source} CONTENT "${text}" @ONLY)
      list(APPEND unity_sources ${unity_source})
    endforeach()
    set_source_files_properties(${members} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  endforeach()
  target_sources(${target} PRIVATE ${unity_sources})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # g++ takes every included source for a header, where a class with a member of a file-local type would
  # be an error; in a source of its own it is not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The headers nearly every source includes: the standard library's, and the engine's string, symbol, heap,
# pointer, meta and stream headers.
set(ENGINE_PCH_STANDARD_HEADERS
  <algorithm> <array> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <limits> <list> <map>
  <memory> <mutex> <new> <set> <string> <string_view> <tuple> <type_traits> <unordered_map> <utility> <vector>)
set(ENGINE_PCH_ENGINE_HEADERS
  <GameEngine/core/String.h> <GameEngine/core/Symbol.h> <GameEngine/core/EngineHeap.h> <GameEngine/core/Crc.h>
  <GameEngine/core/Ptr.h> <GameEngine/core/WeakPtr.h> <GameEngine/core/MemoryPool.h> <GameEngine/meta/Meta.h>
  <GameEngine/meta/MetaRegistration.h> <GameEngine/stream/ResourceAddress.h> <GameEngine/stream/DataStream.h>)

function(engine_precompile_headers target)
  if(ENGINE_PCH)
    target_precompile_headers(${target} PRIVATE ${ENGINE_PCH_STANDARD_HEADERS} ${ENGINE_PCH_ENGINE_HEADERS})
  endif()
endfunction()

# One precompiled header for every test program: googletest and the engine headers above, built once and
# reused by each test target (the targets' compile options must stay alike for that).
function(engine_test_precompiled_headers target)
  if(NOT ENGINE_PCH)
    return()
  endif()
  if(NOT TARGET test_pch)
    set(anchor ${CMAKE_BINARY_DIR}/test_pch.cpp)
    file(CONFIGURE OUTPUT ${anchor} CONTENT "// Generated: the source that builds the tests' precompiled header.\n")
    add_library(test_pch OBJECT ${anchor})
    target_include_directories(test_pch PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
    target_link_libraries(test_pch PRIVATE engine GTest::gtest)
    target_precompile_headers(test_pch PRIVATE <gtest/gtest.h> ${ENGINE_PCH_STANDARD_HEADERS} <filesystem>
                              <thread> <random> ${ENGINE_PCH_ENGINE_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM test_pch)
endfunction()

# Static libraries as thin archives: the archive names its objects instead of copying them, so that changing
# one engine source no longer rewrites several hundred megabytes of debug objects before every link.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# What every test process runs with. Mesa's software rasteriser compiles each shader program with LLVM, which
# costs a headless run of the sample about half of its time. The tests give each run a home of its own, where
# Mesa's cache would start empty every time: they share the user's own cache folder instead (Mesa keeps its
# cache in mesa_shader_cache there, as for the program's own runs), so that each program is compiled once, not
# once per run nor once per clone. Mesa keys its entries by the driver's build and the program, and writes them
# atomically. It makes the folder's last level only: the folder is made here.
if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(ENGINE_TEST_SHADER_CACHE "$ENV{XDG_CACHE_HOME}")
elseif(NOT "$ENV{HOME}" STREQUAL "")
  set(ENGINE_TEST_SHADER_CACHE "$ENV{HOME}/.cache")
endif()
if(ENGINE_TEST_SHADER_CACHE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory ${ENGINE_TEST_SHADER_CACHE}/mesa_shader_cache
                  RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
  if(NOT made EQUAL 0)
    set(ENGINE_TEST_SHADER_CACHE "")
  endif()
endif()
if(NOT ENGINE_TEST_SHADER_CACHE)
  set(ENGINE_TEST_SHADER_CACHE "${CMAKE_BINARY_DIR}")
endif()
set(ENGINE_TEST_ENVIRONMENT "MESA_SHADER_CACHE_DIR=${ENGINE_TEST_SHADER_CACHE}")

# Mesa's software rasteriser draws with one thread of its own in place of one per core: ctest already runs the
# cases side by side, and the pictures are the same. A variable of its own in ENVIRONMENT_MODIFICATION, since
# gtest_discover_tests passes its properties on as a flat list, where a second variable in ENVIRONMENT would
# be taken for a property.
set(ENGINE_TEST_ENVIRONMENT_MODIFICATION "LP_NUM_THREADS=set:1")

# What a test run's processes cost at start. The tests start the engine program and the tools some five hundred
# times; under g++'s sanitizers each start registered a million check records as globals (see
# tools/SanitizerStart/SanitizerStart.cpp), which every program of the sanitizer build now leaves out.
function(engine_sanitizer_start)
  if(NOT ENGINE_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  add_library(sanitizer_start OBJECT ${CMAKE_SOURCE_DIR}/tools/SanitizerStart/SanitizerStart.cpp)
  target_compile_options(sanitizer_start PRIVATE -fno-sanitize=all)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:sanitizer_start>)
    endif()
  endforeach()
endfunction()

# The project's tools (and the libraries they share with the tests and benchmarks) run once per build of the
# game's data, for a few seconds, while -O2 and above cost them most of their compile time: in optimised builds
# they compile at -O1, which also keeps the engine's precompiled header valid for them (g++ refuses a header
# precompiled with optimisation in a compile without it). One unity batch per folder, like the engine.
set(ENGINE_TOOL_OPTIMIZATION "-O1" CACHE STRING "Optimisation option of the tools in optimised builds")
function(engine_tool_build target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:${ENGINE_TOOL_OPTIMIZATION}>)
  engine_unity_build(${target})
  if(ENGINE_PCH)
    target_precompile_headers(${target} REUSE_FROM engine)
  endif()
endfunction()
