// kelv dump's fax parts: a send list file ("TSND001") listed recipient by recipient, and
// a job's fax attribute lines shown as named fields. Passwords never appear: a set one
// reads "(set)".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::tool {

// True when the bytes begin with the send list tag.
bool IsFaxSendListFile(const std::vector<uint8_t>& bytes);
// The listing of a send list; false (with the listing up to the fault) when the block
// is shorter than its count says.
bool ListFaxSendList(const std::vector<uint8_t>& bytes, std::string* out);
// For a listing line that holds a fax attribute line: the line with its passwords
// masked, and the fields under it. Other lines come back unchanged.
std::string DescribeFaxLine(const std::string& line);

}  // namespace kelv::tool
