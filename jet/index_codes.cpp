// The "General" sort order of Jet 4 text indexes (as Access 2000-2003
// write it), for the characters U+0000 to U+00FF, one code string per
// character:
//   "X"        ignored: the character leaves no trace in the key;
//   "U<hex>"   unprintable: left out of the sorted text, recorded with its
//              position and code after it;
//   "S<hex>"   simple: these sort codes stand in the text;
//   "I<hex>,<hex>"  international: the first codes stand in the text (the
//              base letter), the second go to the accents part.
// Hex strings of odd length have a leading zero left out ("S7" is 07,
// "S803" is 08 03).
#include "jet/index_codes.h"

namespace jet::index {

namespace {

constexpr std::string_view kCodes[256] = {
    "X", "U3", "U4", "U5", "U6", "U7", "U8", "U9",  // 00-07
    "UA", "S803", "S804", "S805", "S806", "S807", "UB", "UC",  // 08-0F
    "UD", "UE", "UF", "U10", "U11", "U12", "U13", "U14",  // 10-17
    "U15", "U16", "U17", "U18", "U19", "U1A", "U1B", "U1C",  // 18-1F
    "S7", "S9", "SA", "SC", "SE", "S10", "S12", "U80",  // 20-27
    "S14", "S16", "S18", "S2C", "S1A", "U82", "S1C", "S1E",  // 28-2F
    "S36", "S38", "S3A", "S3C", "S3E", "S40", "S42", "S44",  // 30-37
    "S46", "S48", "S20", "S22", "S2E", "S30", "S32", "S24",  // 38-3F
    "S26", "S4A", "S4C", "S4D", "S4F", "S51", "S53", "S55",  // 40-47
    "S57", "S59", "S5B", "S5C", "S5E", "S60", "S62", "S64",  // 48-4F
    "S66", "S68", "S69", "S6B", "S6D", "S6F", "S71", "S73",  // 50-57
    "S75", "S76", "S78", "S27", "S29", "S2A", "S2B02", "S2B03",  // 58-5F
    "S2B07", "S4A", "S4C", "S4D", "S4F", "S51", "S53", "S55",  // 60-67
    "S57", "S59", "S5B", "S5C", "S5E", "S60", "S62", "S64",  // 68-6F
    "S66", "S68", "S69", "S6B", "S6D", "S6F", "S71", "S73",  // 70-77
    "S75", "S76", "S78", "S2B09", "S2B0B", "S2B0D", "S2B0F", "U1D",  // 78-7F
    "U1E", "U1F", "U20", "U21", "U22", "U23", "U24", "U25",  // 80-87
    "U26", "U27", "U28", "U29", "U2A", "U2B", "U2C", "U2D",  // 88-8F
    "U2E", "U2F", "U30", "U31", "U32", "U33", "U34", "U35",  // 90-97
    "U36", "U37", "U38", "U39", "U3A", "U3B", "U3C", "U3D",  // 98-9F
    "S802", "S2B10", "S34A6", "S34A7", "S34A8", "S34A9", "S2B11", "S34AA",  // A0-A7
    "S2B12", "S34AB", "I4A,3", "S3305", "S34AC", "U83", "S34AD", "S2B13",  // A8-AF
    "S34AE", "S3304", "S3A", "S3C", "S2B14", "S34AF", "S34B0", "S34B1",  // B0-B7
    "S2B15", "S38", "I64,3", "S3307", "S3712", "S3716", "S371A", "S2B16",  // B8-BF
    "I4A,F", "I4A,E", "I4A,12", "I4A,19", "I4A,13", "I4A,1A", "S4A51", "I4D,1C",  // C0-C7
    "I51,F", "I51,E", "I51,12", "I51,13", "I59,F", "I59,E", "I59,12", "I59,13",  // C8-CF
    "I4F,68", "I62,19", "I64,F", "I64,E", "I64,12", "I64,19", "I64,13", "S3309",  // D0-D7
    "I64,21", "I6F,F", "I6F,E", "I6F,12", "I6F,13", "I76,E", "S6D57", "S6B6B",  // D8-DF
    "I4A,F", "I4A,E", "I4A,12", "I4A,19", "I4A,13", "I4A,1A", "S4A51", "I4D,1C",  // E0-E7
    "I51,F", "I51,E", "I51,12", "I51,13", "I59,F", "I59,E", "I59,12", "I59,13",  // E8-EF
    "I4F,68", "I62,19", "I64,F", "I64,E", "I64,12", "I64,19", "I64,13", "S330A",  // F0-F7
    "I64,21", "I6F,F", "I6F,E", "I6F,12", "I6F,13", "I76,E", "S6D57", "I76,13",  // F8-FF
};

}  // namespace

std::string_view GeneralSortCodes(uint8_t c) { return kCodes[c]; }

}  // namespace jet::index
