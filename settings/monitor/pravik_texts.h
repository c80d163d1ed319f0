// The document monitor's fax texts: the recipient's name and number as the monitor
// shows them (32-byte fields), with the note of further recipients.
#pragma once

#include <cstdint>
#include <string>

#include "win/windows.h"

namespace kelv::settings {

// Resource texts 5139-5144 of the user-interface module, 7-12 of the graphics module.
enum PravikText {
    kPravikMoreAfterLongName = 0,   // format with the number of further recipients
    kPravikMoreAfterShortName = 1,  // the same after a name shorter than 25 bytes
    kPravikNumberCut = 2,           // after a number cut to 25 bytes
    kPravikMoreNumbers = 3,         // after the number when there are more recipients
    kPravikDirectNumber = 4,        // before a direct (address kind 1) number
    kPravikBoxNumberText = 5,       // between the stored job's item name and its text
};

class PravikTexts {
  public:
    explicit PravikTexts(HINSTANCE module) : module_(module) {}
    std::u16string Get(PravikText text) const;
    // The text as a format with one number.
    std::u16string Format(PravikText text, int number) const;

  private:
    HINSTANCE module_;
};

// The first bytes of an ANSI text, at most `most`, never ending inside a double-byte
// character.
std::string CutAnsiText(const std::string& text, size_t most);

// The recipient's name and number texts (each at most 31 bytes) for a job of `count`
// recipients; false when a text cannot be converted.
[[nodiscard]] bool BuildPravikFaxTexts(const uint8_t* recipient, uint16_t count, const PravikTexts& texts,
                                       std::string* name, std::string* number);

}  // namespace kelv::settings
