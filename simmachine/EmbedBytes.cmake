# cmake -DIN=file -DOUT=file.inc -DNAME=symbol -P EmbedBytes.cmake: the bytes of
# a file as a C array definition.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}.tmp" "static const unsigned char ${NAME}[] = {${bytes}};\n")
file(RENAME "${OUT}.tmp" "${OUT}")
