# hls.js, the live-stream player of the test pages: a pinned release from the npm registry, checked
# against the registry's published SHA-512 before anything of it is used. Sets HLS_JS_FILE.
set(HLS_JS_VERSION 1.7.5)
set(HLS_JS_SHA512 41e13bf9e0b87d0e4ba1e51b7e0f3ab5fe8ce4dafd2cc3ccb51091378d92b0a33b0002868cd50b1459567ca94d643b416c5066c10f1533fa4a21cc7b4ef344e6)
set(HLS_JS_DIR ${CMAKE_BINARY_DIR}/hls.js-${HLS_JS_VERSION})
set(HLS_JS_FILE ${HLS_JS_DIR}/package/dist/hls.light.min.js)
if(NOT EXISTS ${HLS_JS_FILE})
  set(archive ${CMAKE_BINARY_DIR}/hls.js-${HLS_JS_VERSION}.tgz)
  file(DOWNLOAD https://registry.npmjs.org/hls.js/-/hls.js-${HLS_JS_VERSION}.tgz ${archive}
       EXPECTED_HASH SHA512=${HLS_JS_SHA512} STATUS status TLS_VERIFY ON)
  list(GET status 0 code)
  if(NOT code EQUAL 0)
    file(REMOVE ${archive})
    message(FATAL_ERROR "Cannot fetch hls.js ${HLS_JS_VERSION} from the npm registry: ${status}")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${HLS_JS_DIR} PATTERNS package/dist/hls.light.min.js)
  file(REMOVE ${archive})
endif()
