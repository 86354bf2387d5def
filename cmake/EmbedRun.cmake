# Script mode: writes OUTPUT, a C++ file defining NAMESPACE::CONSTANT with the bytes of SOURCE.
file(READ "${SOURCE}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${SOURCE}; edit that file instead.\n#include <string>\n\nnamespace ${NAMESPACE} {\nnamespace {\nconst char bytes[] = {\n${bytes}'\\0'};\n}\nextern const std::string ${CONSTANT};\nconst std::string ${CONSTANT}(bytes, ${byte_count});\n}\n")
