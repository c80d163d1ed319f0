// Passcode scrambling: a passcode is kept and sent scrambled with a fixed 4-byte key
// and Base64-encoded, so that every module of the driver reads what another stored.
// The scrambling hides a passcode from a casual look only; stores keep it sealed.
#pragma once

#include <cstdint>

#include "settings/items/driver_devmode.h"
#include "win/windows.h"

namespace kelv::settings {

// Results of the byte-level routines.
inline constexpr int kPasscodeOk = 0;
inline constexpr int kPasscodeNullPointer = -1;
inline constexpr int kPasscodeBadCount = -2;
inline constexpr int kPasscodeTooSmall = -3;
inline constexpr int kPasscodeNoMemory = -10;

inline constexpr int kScrambleMode = 1;  // any other mode unscrambles

// Mode 1 scrambles and encodes, any other mode decodes and unscrambles; `out` receives
// a new global block (GlobalFree). FALSE for a null or empty text or any failure.
[[nodiscard]] BOOL ScramblePasscode(int mode, const WCHAR* text, WCHAR** out);
// TRUE when minimum <= length <= maximum; flag 1: the 12-character scrambled passcode
// (item 5159), 0: the 4-character one (item 5130).
[[nodiscard]] BOOL CheckPasscodeLength(DriverDevmode* devmode, PrinterData* printer_data, int flag,
                                       DWORD* maximum, DWORD* minimum);

[[nodiscard]] int ScramblePasswordBytes(const uint8_t* input, int count, uint8_t* output, int* out_count,
                                        int capacity);
[[nodiscard]] int Base64Encode(const uint8_t* bytes, int count, char* output, int* out_length, int capacity);
[[nodiscard]] int Base64Decode(const char* text, int length, uint8_t* output, int* out_count, int capacity);
BOOL IsBase64Space(uint8_t byte);
int GetBase64EncodedSize(int count);
[[nodiscard]] int ScrambleAndEncode(const uint8_t* bytes, int count, char* output, int* out_length,
                                    int capacity);
[[nodiscard]] int DecodeAndUnscramble(const char* text, int length, uint8_t* output, int* out_count,
                                      int capacity);

}  // namespace kelv::settings
