# A file's bytes as a C array initialiser ("0x7b,0x0a,...") and its size.
function(talvex_hex_bytes path outBytes outSize)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${outBytes} "${bytes}" PARENT_SCOPE)
  set(${outSize} "${size}" PARENT_SCOPE)
endfunction()
