// The one door through which a failed run ends: the report catalog, the fatal report with its
// stack listing on standard error, and the notice printed when the console interrupts the run.
#pragma once

#include <string>
#include <string_view>

#include "platform/Platform.h"
#include "run/FileStreams.h"

namespace kavri {

enum class Severity { Info = 1, Warning = 2, Error = 3, Severe = 4 };

/// The numbered reports of the catalog, by name. Each value is the catalog's number: the one
/// the report line shows and the exit status of the run it ends. Their texts are the catalog's,
/// in FatalReport.cpp.
enum class Report {
  PermissionDenied = 9,
  RewindError = 20,
  BackspaceError = 23, ///< never raised: a reader's step back never asks the system to seek
  EndOfFileDuringRead = 24,
  FileNotFound = 29,
  OpenFailure = 30,
  ErrorDuringWrite = 38,
  ErrorDuringRead = 39,
  InsufficientMemory = 41,
  NoSuchDevice = 42,
  FileNameSpecificationError = 43,
  ListDirectedSyntaxError = 59,
  InputConversionError = 64,
  NoMemoryForFileBuffer = 98,
  ProgramAborting = 200, ///< the interrupt notice
};

/// The catalog's number of a report.
constexpr int reportNumber(Report report) { return static_cast<int>(report); }

/// One entry of the report catalog.
struct CatalogEntry {
  Report report;
  Severity severity;
  std::string_view text; ///< ends in ", unit %d, file %s" when the report names a stream
};

/// The catalog entry of a report number, nullptr for a number the catalog lacks.
const CatalogEntry* findCatalogEntry(int number);

/// Writes the fatal report on standard error, closes every stream and ends the process with the
/// report's number as its status. A `reason`, the system's error code, puts a line with the
/// system's own wording of it before the report line; 0 gives none.
[[noreturn]] void raiseFatal(Report report, StreamNumber stream, int reason = 0);

/// The same for a report that names no stream (the allocation failure).
[[noreturn]] void raiseFatal(Report report);

/// The report line for `number`, line end included, with the stream's number and name filled
/// in where the template names a stream.
std::string composeReportLine(int number, StreamNumber stream, std::string_view fileName);

/// The interrupt notice line (report 200), line end included, naming the event of `kind`.
std::string composeInterruptNotice(platform::Interrupt kind);

/// The header line of the stack listing, line end included.
std::string stackListingHeader();

/// One frame line of the stack listing, line end included.
std::string formatFrameLine(const platform::FrameDescription& frame);

/// The report text and the stack listing of the calling thread, held to the 16,384-character
/// buffer with its closing texts. `skip` frames of the caller's own are left out.
std::string composeWithStackListing(std::string reportLine, int skip);

/// Prints the interrupt notice with its listing, closes every stream and ends the process:
/// status 0 for control-C, 1 for control-BREAK, 2 for window-CLOSE.
[[noreturn]] void reportInterrupt(platform::Interrupt kind);

/// Registers `reportInterrupt` for the console's interrupt notices, with the prepared texts
/// that still give the notice and its status when the system cannot run it.
void watchConsoleInterrupts();

/// Readies the endings for a run short of memory: sets storage aside for composing a report,
/// and makes every refused allocation end the run with report 41. Call it once at start.
void prepareFatalReports();

} // namespace kavri
