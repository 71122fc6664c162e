#pragma once
// Byte-wise XOR with one of two 10-byte keys from the deployment settings:
// mode 1 selects ScrambleKeyA (tickets, relayed records), any other ScrambleKeyB
// (the stored password). Applying it twice with the same mode restores the input.
#include <string>

namespace tdv::core {

int Scramble(unsigned char* buffer, int length, int mode);
std::string Scramble(std::string bytes, int mode);

// Scrambled bytes travel as unsigned decimals joined by ","; decoding keeps each number's low 8 bits.
std::string toDecimalList(const std::string& bytes);
std::string fromDecimalList(const std::string& text);

}  // namespace tdv::core
