# cmake -DOUT=<file> -DIN=<file;file;...> -P JoinFiles.cmake
# Writes the files of IN, in that order, one after the other into OUT.
set(text "")
foreach(part IN LISTS IN)
  file(READ "${part}" piece)
  string(APPEND text "${piece}")
endforeach()
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
