# Writes the C++ source that holds the SHA-256 of the packed CLI package, the digest the install
# expects. Run as: cmake -DPACKAGE=<tgz> -DOUTPUT=<cpp> -P bundled_cli_digest.cmake
file(SHA256 "${PACKAGE}" digest)
set(source "// Generated at build time from the packed CLI package; do not edit.\n#include \"cli/bundled_cli.h\"\n\nnamespace trevalune::cli {\n\nstd::string_view bundled_cli_expected_digest() { return \"${digest}\"; }\n\n}  // namespace trevalune::cli\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" existing)
endif()
if(NOT "${existing}" STREQUAL "${source}")
  file(WRITE "${OUTPUT}" "${source}")
endif()
