// Builds PDB atom lines column by column for the tests, so that a case names the fields it
// changes and every other column stays where the atom-line layout expects it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kavri::test {

/// The text of every field of an atom line; the defaults give the worked example
/// "ATOM     12  CA  GLY A   5      11.104   6.134  -6.504  1.00 23.46           C  ".
struct AtomFields {
  std::string_view record = "ATOM  ";                       //  1- 6
  std::string_view serial = "12";                           //  7-11, right-justified
  std::string_view atomName = " CA ";                       // 13-16
  std::string_view alternateLocation = " ";                 // 17
  std::string_view residueName = "GLY";                     // 18-20
  std::string_view chain = "A";                             // 22
  std::string_view residueNumber = "5";                     // 23-26, right-justified
  std::string_view insertionCode = " ";                     // 27
  std::string_view x = "11.104", y = "6.134", z = "-6.504"; // 31-54, 8 each
  std::string_view occupancy = "1.00";                      // 55-60
  std::string_view bFactor = "23.46";                       // 61-66
  std::string_view segment = "    ";                        // 73-76
  std::string_view element = " C";                          // 77-78
  std::string_view charge = "  ";                           // 79-80
};

inline void appendField(std::string& line, std::string_view text, std::size_t width,
                        bool rightJustified) {
  if (text.size() > width) {
    ADD_FAILURE() << "field text '" << text << "' is wider than " << width;
  }
  std::string padding(width > text.size() ? width - text.size() : 0, ' ');
  line += rightJustified ? padding + std::string(text) : std::string(text) + padding;
}

/// The 80-column atom line, without a line end.
inline std::string atomLine(const AtomFields& f) {
  std::string line;
  appendField(line, f.record, 6, false);
  appendField(line, f.serial, 5, true);
  line += ' ';
  appendField(line, f.atomName, 4, false);
  appendField(line, f.alternateLocation, 1, false);
  appendField(line, f.residueName, 3, false);
  line += ' ';
  appendField(line, f.chain, 1, false);
  appendField(line, f.residueNumber, 4, true);
  appendField(line, f.insertionCode, 1, false);
  line += "   ";
  appendField(line, f.x, 8, true);
  appendField(line, f.y, 8, true);
  appendField(line, f.z, 8, true);
  appendField(line, f.occupancy, 6, true);
  appendField(line, f.bFactor, 6, true);
  line += "      ";
  appendField(line, f.segment, 4, false);
  appendField(line, f.element, 2, false);
  appendField(line, f.charge, 2, false);
  return line;
}

} // namespace kavri::test
