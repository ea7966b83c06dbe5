#include "host/program_file.h"

#include <cstring>

#include "lib/le.h"

namespace pc::program_file {

namespace {

// File layout of a stub: MZ header (two paragraphs), code, message,
// then the signature at a fixed offset.
constexpr size_t kCodeAt = 0x20;
constexpr size_t kMessageAt = 0x30;
constexpr size_t kSignatureAt = 0x80;
constexpr size_t kMagicSize = 16;
constexpr size_t kNameSize = 32;
constexpr size_t kStubSize = kSignatureAt + kMagicSize + kNameSize;
constexpr char kMagic[kMagicSize] = "KORVANELLE-PROG";  // 15 bytes and a NUL
constexpr char kMessage[] = "Ce programme ne fonctionne que dans la machine Korvanelle.\r\n$";
static_assert(kMessageAt + sizeof kMessage - 1 <= kSignatureAt);

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    le::put16(b.data() + at, v);
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool valid_name(std::string_view name) {
    if (name.empty() || name.size() >= kNameSize) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

Identity identify(std::string_view head, bool com) {
    Identity id;
    if (starts_with(head, "MZ") || starts_with(head, "ZM")) {
        id.kind = Kind::dos;
        if (head.size() >= kStubSize &&
            std::memcmp(head.data() + kSignatureAt, kMagic, kMagicSize) == 0) {
            std::string_view field = head.substr(kSignatureAt + kMagicSize, kNameSize);
            std::string_view name = field.substr(0, field.find('\0'));
            // A damaged signature names nothing; it must not fall back to
            // running the file as a DOS program either.
            if (name.size() == field.size() || !valid_name(name)) {
                id.kind = Kind::bad;
                return id;
            }
            id.kind = Kind::system;
            id.name = std::string(name);
        }
        return id;
    }
    // A .COM file has no header; host executables and scripts are still
    // recognised so that they are never mistaken for one.
    if (com && !head.empty() &&
        !starts_with(head,
                     "\x7F"
                     "ELF") &&
        !starts_with(head, "#!")) {
        id.kind = Kind::dos;
    }
    return id;
}

std::vector<uint8_t> make_stub(std::string_view name) {
    if (!valid_name(name)) return {};
    std::vector<uint8_t> b(kStubSize, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put16(b, 0x02, kStubSize % 512);          // bytes in the last page
    put16(b, 0x04, (kStubSize + 511) / 512);  // pages
    put16(b, 0x06, 0);                        // relocations
    put16(b, 0x08, kCodeAt / 16);             // header paragraphs
    put16(b, 0x0A, 0x10);                     // minimum extra paragraphs (stack)
    put16(b, 0x0C, 0xFFFF);
    put16(b, 0x0E, 0);                              // SS
    put16(b, 0x10, (kStubSize - kCodeAt) + 0x100);  // SP, inside the extra paragraphs
    put16(b, 0x14, 0);                              // IP
    put16(b, 0x16, 0);                              // CS
    put16(b, 0x18, 0x1C);                           // relocation table offset
    const uint8_t code[] = {
        0x0E,  // push cs
        0x1F,  // pop ds
        0xBA, kMessageAt - kCodeAt,
        0x00,        // mov dx, message
        0xB4, 0x09,  // mov ah, 9
        0xCD, 0x21,  // int 21h
        0xB8, 0x01,
        0x4C,        // mov ax, 4C01h
        0xCD, 0x21,  // int 21h
    };
    std::memcpy(b.data() + kCodeAt, code, sizeof code);
    std::memcpy(b.data() + kMessageAt, kMessage, sizeof kMessage - 1);
    std::memcpy(b.data() + kSignatureAt, kMagic, kMagicSize);
    std::memcpy(b.data() + kSignatureAt + kMagicSize, name.data(), name.size());
    return b;
}

}  // namespace pc::program_file
