#pragma once

#include <stdint.h>

// Wheeler and Needham's block ciphers, decipher direction only: the program
// only ever reads data enciphered elsewhere. Keys are four 32-bit words.
const uint32_t kTeaDelta = 0x9E3779B9;

// TEA, one 64-bit block, 32 cycles.
void TeaDecipher(const uint32_t key[4], const uint32_t in[2], uint32_t out[2]);

// XTEA, one 64-bit block, 32 cycles (the sum starts at 0xC6EF3720).
void XteaDecipher(const uint32_t key[4], const uint32_t in[2], uint32_t out[2]);

// XXTEA (corrected block TEA) over n words in place; fewer than 2 words are
// left as they are, as in the reference code.
void XxteaDecipher(uint32_t* words, int n, const uint32_t key[4]);
