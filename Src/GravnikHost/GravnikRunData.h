#pragma once
#include "Vistrel/GravnikRunData.h"

#include <cstdint>
#include <string>

namespace VTL {

// The texts of the status and phase values ("Unknown" for any other value).
std::string GravnikStatusName(std::int32_t status);
std::string GravnikPhaseName(std::uint32_t phase);

// A record as the host hands it to a child: size, version, status, result, the word at 24 and
// phase written; the rest keeps what the mapping holds.
void WriteGravnikRunHeader(GravnikRunData& record);

// Whether the record still reads as one the host wrote, with a status and a phase of the tables:
// a record that does not is not trusted for any value.
bool IsGravnikRunRecordSound(const GravnikRunData& record);

// The capability-mask rule: at most 0x33E, and 0x1 never together with a shader bit.
bool IsValidGravnikAnswer(std::uint32_t mask);

} // namespace VTL
