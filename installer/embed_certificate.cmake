# Turns the package certificate into a C++ source: cmake -DINPUT=... -DOUTPUT=... -P embed_certificate.cmake
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," list "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from NewCert.cer at build time.\n"
  "#include \"installer/certificate.h\"\n\n"
  "namespace installer {\n"
  "const unsigned char kPackageCertificate[] = {${list}};\n"
  "const DWORD kPackageCertificateSize = ${size};\n"
  "}  // namespace installer\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
