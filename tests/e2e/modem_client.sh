# Sourced by the scenarios where KORVANE dials the reference server: a line box
# modem whose phone book reaches $port, and alice's KORVANE.CFG on drive C.
# Needs $work (with C/KORVANE installed), $port, $build and $src.
modem_client() {
  cat >"$work/phonebook.txt" <<BOOK
0149267023 127.0.0.1:$port
0149267024 127.0.0.1:$port
BOOK
  export PC_DRIVE_C=$work/C PC_COM1=modem PC_PHONEBOOK=$work/phonebook.txt PC_DISPLAY=headless
  export PC_LINEBOX_DIR=$work/lb PC_LINEBOX_IDLE=5 PC_LINEBOX_BIN=$build/bin/linebox
  printf 'e2epass1\n' | python3 "$src/scripts/make-cfg.py" "$work/C/KORVANE/KORVANE.CFG" alice \
    0149267023 0149267024
}
