// The two tables the client ships: modem models with their initialisation
// strings (MODMINIT.DAT) and the service's access points with their numbers
// (SERVEURS.DAT). Fixed-length text rows ending in CR LF, numbered from 1.
#pragma once

#include <cstdint>

constexpr const char* MODEM_LIST_FILE = "MODMINIT.DAT";
constexpr const char* SERVER_LIST_FILE = "SERVEURS.DAT";
constexpr uint16_t MODEM_ROW_SIZE = 82;
constexpr uint16_t SERVER_ROW_SIZE = 64;

// Where the texts start in a row once it has been read.
enum : uint16_t {
    MODEM_NAME = 0,      // 39 characters
    MODEM_INIT = 40,     // 40 characters
    SERVER_NAME = 0,     // 20 characters; with the first number it makes bytes 0..39
    SERVER_PHONE1 = 20,  // 20 characters
    SERVER_PHONE2 = 41,  // 20 characters
};

// Whole rows in an open table; a trailing partial row does not count.
uint16_t list_file_rows(int handle, uint16_t row_size);
// Row k into an 82-byte buffer: model name at MODEM_NAME, initialisation
// string without its trailing spaces at MODEM_INIT. 0 (and empty texts) when
// row k is not in the file.
int16_t read_modem_row(int handle, uint16_t k, char* row);
// Row k into a 64-byte buffer: name and first number together at SERVER_NAME,
// the first number alone at SERVER_PHONE1, the second at SERVER_PHONE2, each
// without trailing spaces. 0 (and empty texts) when row k is not in the file.
int16_t read_server_row(int handle, uint16_t k, char* row);
