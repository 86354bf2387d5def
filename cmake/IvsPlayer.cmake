# The IVS player (npm amazon-ivs-player), the player technology of Twitch's own pages, for the test
# pages that play a stream with it: a pinned release from the npm registry, checked against the
# registry's published SHA-512 before anything of it is used. Sets IVS_PLAYER_DIR (the package's dist
# folder: index.js and assets/ with the worker scripts and the WebAssembly core).
set(IVS_PLAYER_VERSION 1.56.1)
set(IVS_PLAYER_SHA512 4d25315b19e4a3cc3e10f66fb5d5b13e390617418f79686c83c439ba0b977545f9ee1615f0059d58c4adcb5f68927d4f75c2edafe8c6c8be1e85046d290473db)
set(IVS_PLAYER_ROOT ${CMAKE_BINARY_DIR}/amazon-ivs-player-${IVS_PLAYER_VERSION})
set(IVS_PLAYER_DIR ${IVS_PLAYER_ROOT}/package/dist)
if(NOT EXISTS ${IVS_PLAYER_DIR}/assets/amazon-ivs-wasmworker.min.wasm)
  set(archive ${CMAKE_BINARY_DIR}/amazon-ivs-player-${IVS_PLAYER_VERSION}.tgz)
  file(DOWNLOAD https://registry.npmjs.org/amazon-ivs-player/-/amazon-ivs-player-${IVS_PLAYER_VERSION}.tgz ${archive}
       EXPECTED_HASH SHA512=${IVS_PLAYER_SHA512} STATUS status TLS_VERIFY ON)
  list(GET status 0 code)
  if(NOT code EQUAL 0)
    file(REMOVE ${archive})
    message(FATAL_ERROR "Cannot fetch amazon-ivs-player ${IVS_PLAYER_VERSION} from the npm registry: ${status}")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${IVS_PLAYER_ROOT} PATTERNS package/dist/index.js package/dist/assets)
  file(REMOVE ${archive})
endif()
