// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, most
// significant bit first, no reflection, no final XOR (check value over
// "123456789" is 0x29B1).
//
// Used for the station database file, the ALE data messages and the file
// transfers. The accumulator is an int that always holds a value 0..0xFFFF.
#pragma once

#include <cstddef>
#include <cstdint>

void crc16_init(int* crc);
// Folds the low 8 bits of b.
void crc16_byte(int b, int* crc);
// Folds the low 4 bits of n.
void crc16_nibble(int n, int* crc);
// Folds bits 4..11 of v as a byte, then bits 0..3 as a nibble.
void crc16_12bit(int v, int* crc);
// Folds bits 16..23, 8..15 and 0..7 of w, in that order (an ALE word
// without its tag).
void crc16_24bit(std::uint32_t w, int* crc);
// Folds len bytes in order (long blocks by carry-less multiplication
// where the processor has it).
void crc16_block(const void* data, std::size_t len, int* crc);
// The same by tables alone, as on a processor without it.
void crc16_block_tables(const void* data, std::size_t len, int* crc);
