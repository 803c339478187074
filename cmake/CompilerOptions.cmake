# Settings shared by every target of the project.

set(CMAKE_C_STANDARD 11)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD_REQUIRED ON)
set(CMAKE_CXX_STANDARD_REQUIRED ON)

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wundef -ffp-contract=off)
if(VYX_WERROR)
  add_compile_options(-Werror)
endif()

if(VYX_SANITIZE)
  set(sanitizers -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
  add_compile_options(${sanitizers} -fno-omit-frame-pointer)
  add_link_options(${sanitizers})
endif()

if(VYX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(MINGW)
  # Every binary carries its C++ runtime, so it imports system DLLs only.
  add_link_options(-static)
endif()

if(WIN32 AND PROJECT_IS_TOP_LEVEL)
  # A program finds the DLL beside itself.
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endif()
