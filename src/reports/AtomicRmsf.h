// The per-atom report of mode 3: every atom's B-factor turned into an RMSF in nm, one line per
// atom, laid out so that mode 2 can read it back as a profile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fixedcol/FixedFieldWriter.h"
#include "inputs/AtomTable.h"
#include "run/FileStreams.h"

namespace kavri {

/// The RMSF in nm of a B-factor in square angstroms, every step in 32-bit arithmetic.
float rmsfFromBFactor(float bFactor);

/// Writes the line of one atom through `writer`, as `writeAtomicRmsf` writes it.
void writeAtomicRmsfLine(FixedFieldWriter& writer, std::int32_t serial, float bFactor);
/// Appends the same line to `text`, formed field by field without the layout's walk.
void appendAtomicRmsfLine(std::string& text, std::int32_t serial, float bFactor);
/// The header line of the tab-separated per-atom report.
void appendAtomicRmsfTsvHeader(std::string& text);
/// The row of one atom, as `writeAtomicRmsfTsv` appends it.
void appendAtomicRmsfTsvRow(std::string& text, std::int32_t serial, std::string_view residueName,
                            char chain, float bFactor);

/// Writes one line per atom of `table` to `stream`.
void writeAtomicRmsf(const AtomTable& table, StreamNumber stream);
/// The same lines, through `writer`.
void writeAtomicRmsf(const AtomTable& table, FixedFieldWriter& writer);

/// Appends one tab-separated row per atom to `text` under a header line, LF-ended: serial,
/// residue name, chain and RMSF.
void writeAtomicRmsfTsv(const AtomTable& table, std::string& text);

} // namespace kavri
