# Writes a C++ source holding a file as a byte array.
# cmake -DIN=file -DOUT=source.cpp -DNAME=SYMBOL -P embed.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR bytes "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" body "${body}")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n"
  "extern const unsigned char ${NAME}[] = {\n${body}\n};\n"
  "extern const unsigned long ${NAME}_SIZE = ${bytes};\n")
