# The libraries the core links against, as the interface target orvena_crypto_deps,
# and the host headers (Boost) as orvena_boost_headers.
add_library(orvena_crypto_deps INTERFACE)
add_library(orvena_boost_headers INTERFACE)

if(EMSCRIPTEN)
  # Built from Debian's sources by scripts/wasm-deps.sh and staged in one folder.
  set(ORVENA_WASM_STAGE "" CACHE PATH "folder staged by scripts/wasm-deps.sh")
  if(NOT EXISTS "${ORVENA_WASM_STAGE}/lib/libcrypto.a")
    message(FATAL_ERROR "ORVENA_WASM_STAGE must name a folder staged by scripts/wasm-deps.sh")
  endif()
  # Exceptions abort in WebAssembly unless every compile and link line has this.
  add_compile_options(-fwasm-exceptions)
  add_link_options(-fwasm-exceptions -sALLOW_MEMORY_GROWTH=1)
  target_include_directories(orvena_crypto_deps SYSTEM INTERFACE "${ORVENA_WASM_STAGE}/include")
  target_link_libraries(orvena_crypto_deps INTERFACE
    "${ORVENA_WASM_STAGE}/lib/libcrypto.a" "${ORVENA_WASM_STAGE}/lib/libargon2.a")
  target_include_directories(orvena_boost_headers SYSTEM INTERFACE "${ORVENA_WASM_STAGE}/include")
  set(ORVENA_NODE node --no-experimental-fetch)
  set(ORVENA_TEST_PREFIX "wasm.")
else()
  find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
  find_library(ARGON2_LIBRARY argon2 REQUIRED)
  find_path(ARGON2_INCLUDE_DIR argon2.h REQUIRED)
  target_include_directories(orvena_crypto_deps SYSTEM INTERFACE "${ARGON2_INCLUDE_DIR}")
  target_link_libraries(orvena_crypto_deps INTERFACE OpenSSL::Crypto "${ARGON2_LIBRARY}")
  find_package(Boost 1.81 REQUIRED)
  target_link_libraries(orvena_boost_headers INTERFACE Boost::headers)
  set(ORVENA_TEST_PREFIX "")
endif()

# WebAssembly programs run under node with the real filesystem (test vectors, reports).
function(orvena_node_program target)
  if(EMSCRIPTEN)
    target_link_options(${target} PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ORVENA_NODE}")
  endif()
endfunction()
