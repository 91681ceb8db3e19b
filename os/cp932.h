// Character boundaries in code page 932 text, the program's own encoding.
#pragma once

// True for a byte that opens a double-byte character (its trail byte follows it).
inline bool IsCp932LeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
