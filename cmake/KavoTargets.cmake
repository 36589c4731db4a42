# Shared compile settings and the source selection rule of the tree:
#   name_win.cpp   Win32 implementation, compiled only for Windows
#   name_posix.cpp POSIX implementation, compiled only natively
#   anything else  portable, compiled on both toolchains, no Win32 headers

add_library(kavo_options INTERFACE)
target_compile_options(kavo_options INTERFACE -Wall -Wextra -Werror)
target_include_directories(kavo_options INTERFACE "${KAVO_THIRD_PARTY_INCLUDE}")
target_compile_definitions(kavo_options INTERFACE XXH_INLINE_ALL KAVO_VERSION="4.4.0")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 reports false -Wrestrict errors in std::basic_string at -O3 (GCC bug 105329).
    target_compile_options(kavo_options INTERFACE -Wno-restrict)
endif()
if(WIN32)
    target_compile_definitions(kavo_options INTERFACE UNICODE _UNICODE _WIN32_WINNT=0x0601
                                                      WINVER=0x0601 NOMINMAX)
    target_link_options(kavo_options INTERFACE -static -Wl,--large-address-aware)
    # Programs with wide entry points (wmain, wWinMain) add -municode themselves.
else()
    if(KAVO_SANITIZE)
        set(_san -fsanitize=address,undefined -fno-omit-frame-pointer
                 -fno-sanitize-recover=undefined)
        target_compile_options(kavo_options INTERFACE ${_san})
        target_link_options(kavo_options INTERFACE ${_san})
    endif()
    if(KAVO_TSAN)
        target_compile_options(kavo_options INTERFACE -fsanitize=thread)
        target_link_options(kavo_options INTERFACE -fsanitize=thread)
    endif()
    if(KAVO_FUZZ)
        target_compile_options(kavo_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
        target_link_options(kavo_options INTERFACE -fsanitize=address,undefined)
    endif()
endif()

# The whole source tree on the include path: for tests, benchmarks, fuzz targets and tools,
# which reach into any subsystem they link (and tests/support). Libraries never use it.
add_library(kavo_whole_tree INTERFACE)
target_include_directories(kavo_whole_tree INTERFACE "${CMAKE_SOURCE_DIR}")

# kavo_sources(OUT dir...) collects the sources of the given folders, their rooms included,
# for this toolchain.
function(kavo_sources out)
    set(result)
    foreach(dir IN LISTS ARGN)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
        foreach(f IN LISTS found)
            get_filename_component(n "${f}" NAME_WE)
            if(n MATCHES "_win(_test)?$" AND NOT WIN32)
                continue()
            endif()
            if(n MATCHES "_posix(_test)?$" AND WIN32)
                continue()
            endif()
            if(n MATCHES "^program(_win|_posix)?$")
                continue()   # entry points of the programs
            endif()
            # A developer's build may leave out work in progress (a regex over the path).
            if(KAVO_SKIP_SOURCES AND f MATCHES "${KAVO_SKIP_SOURCES}")
                continue()
            endif()
            list(APPEND result "${f}")
        endforeach()
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# kavo_publish_headers(target folder) makes the headers of `folder` reachable, as
# "folder/x.h", to `target` and to every target that links it, and to no other: the target's
# include folder (in the build folder) holds only a link to that one source folder. An
# include across a dependency that no CMakeLists declares therefore fails to compile.
function(kavo_publish_headers target folder)
    set(root "${CMAKE_BINARY_DIR}/include/${target}")
    file(MAKE_DIRECTORY "${root}")
    if(NOT EXISTS "${root}/${folder}")
        file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
    endif()
    target_include_directories(${target} PUBLIC "${root}")
endfunction()

# kavo_library(folder [DEPENDS lib...]) builds the subsystem `folder` into the static library
# kavo_<folder>, linked to the subsystems it depends on; those are all it can include.
function(kavo_library folder)
    cmake_parse_arguments(arg "" "" "DEPENDS" ${ARGN})
    kavo_sources(srcs ${folder})
    add_library(kavo_${folder} STATIC ${srcs})
    target_link_libraries(kavo_${folder} PUBLIC kavo_options ${arg_DEPENDS})
    kavo_publish_headers(kavo_${folder} ${folder})
endfunction()
