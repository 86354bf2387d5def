# The IVS player (npm amazon-ivs-player), the player technology of Twitch's own pages, for the test
# pages that play a stream with it, and the packages it requires (it is published for bundlers: the
# stand-in bundles them when it serves the player). Each a pinned release from the npm registry,
# checked against the registry's published SHA-512 before anything of it is used. Sets
# IVS_PLAYER_MODULES (a node_modules folder; the player's worker scripts and WebAssembly core are in
# amazon-ivs-player/dist/assets).
set(IVS_PLAYER_MODULES ${CMAKE_BINARY_DIR}/ivs-player-1.56.1/node_modules)

function(lumbrake_fetch_npm name version sha512)
  set(folder ${IVS_PLAYER_MODULES}/${name})
  if(EXISTS ${folder}/package.json)
    return()
  endif()
  get_filename_component(base ${name} NAME)  # "@babel/runtime" is published as runtime-<version>.tgz
  set(archive ${CMAKE_BINARY_DIR}/${base}-${version}.tgz)
  file(DOWNLOAD https://registry.npmjs.org/${name}/-/${base}-${version}.tgz ${archive}
       EXPECTED_HASH SHA512=${sha512} STATUS status TLS_VERIFY ON)
  list(GET status 0 code)
  if(NOT code EQUAL 0)
    file(REMOVE ${archive})
    message(FATAL_ERROR "Cannot fetch ${name} ${version} from the npm registry: ${status}")
  endif()
  set(unpacked ${CMAKE_BINARY_DIR}/${base}-${version}.unpacked)
  file(REMOVE_RECURSE ${unpacked})
  file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${unpacked})
  get_filename_component(parent ${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(RENAME ${unpacked}/package ${folder})
  file(REMOVE_RECURSE ${unpacked})
  file(REMOVE ${archive})
endfunction()

lumbrake_fetch_npm(amazon-ivs-player 1.56.1
  4d25315b19e4a3cc3e10f66fb5d5b13e390617418f79686c83c439ba0b977545f9ee1615f0059d58c4adcb5f68927d4f75c2edafe8c6c8be1e85046d290473db)
lumbrake_fetch_npm(@babel/runtime 7.29.20
  43bb907974765dfbaf12b559a643d047bd500c8b90ee33420e01110fc2562d6c9111c363dcc1879edf0332cb493e50a7c31e52c0d703b20ed907fe46a9c5be2d)
lumbrake_fetch_npm(bowser 2.15.1
  99ae3b001794893b261b831c283b460a041289309ab4cf7b3256e7d772b8d8dd643d2144d78a0ddd614c8edc8be0ab9b846bd04ea62178a978431d9b26d3172d)
lumbrake_fetch_npm(events 3.3.0
  990c3ed9f9106c02f343b574318d08a9d9d734e793b4fe2bd2537dcfb0006b009782a79aedb0e28b6d0062b201ac577f1f1d0cd8e733e92d75d4268591471bd1)
lumbrake_fetch_npm(lodash 4.18.1
  74c22789c4cf544f1dd5ee68b5fc269a3971919a14a6254bc32793754b22fc26a3fe07f3cdb941702139b111d5fc0b23b829b15abb5ed93346498b82782abed1)
lumbrake_fetch_npm(promise-polyfill 8.3.0
  1f9a042f27059a5e72b68fdab58aa68f28a0268028dfe397c28958887ece7d0b98940aa1c4dbd37e234c6d5f61b02e98a7cdf2139af6293566b6b1ba47d8ba3e)
