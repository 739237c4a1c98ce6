#pragma once
// The ACIS data of REGION, 3DSOLID and BODY objects: the text form (an encoded SAT file
// in blocks) and the binary form (SAB, ended by the marker "End-of-ACIS-data"), both
// turned into SAT text for the model of ACIS bodies.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dwg/BitStream.h"
#include "model/Acis.h"

namespace draftwell {

/// What a DWG object holds of its ACIS body.
struct TdwgAcisData {
  bool Empty = true;
  int Version = 0;        // 1 text form, 2 binary form
  bool TextForm = false;  // the data were stored as text
  bool EndFound = false;  // binary form: the end marker was found inside the object
  std::string Text;       // SAT text, plain (the model stores it xor-ed with 0x5F)
};

/// The bytes that end binary ACIS data: "End-of-ACIS-data" as binary tags.
std::string_view AcisEndMarker();

/// Decodes text-form ACIS bytes: each byte b from 0x20 to 0x7F stands for 159 - b, a tab
/// or a line break for a space; other bytes carry nothing.
void DecodeAcisText(std::string_view encoded, std::string& out);

/// Finds the end marker in data that arrive in chunks: `tail` carries the last bytes of
/// the chunks seen so far (at most the marker's length less one), so that a marker split
/// between two chunks is found. Returns the offset in `chunk` just past the marker, or
/// npos when the chunk does not finish one.
size_t FindAcisEnd(std::string& tail, std::string_view chunk);

/// Reads the ACIS part of a REGION, 3DSOLID or BODY object. The data stay inside the
/// object: a block size or a binary form without its end marker that would pass the
/// object's end stops the reading there.
TdwgAcisData ReadAcisData(TBitReader& bits);

}  // namespace draftwell
