// STUB: replaced by the real fatal report.
#include "run/FatalReport.h"
#include <cstdlib>
namespace kavri {
const CatalogEntry* findCatalogEntry(int) { return nullptr; }
void raiseFatal(int number, StreamNumber) { endRun(number); }
void raiseFatal(int number) { endRun(number); }
std::string composeReportLine(int, StreamNumber, std::string_view) { return {}; }
std::string stackListingHeader() { return {}; }
std::string formatFrameLine(const platform::FrameDescription&) { return {}; }
std::string composeWithStackListing(std::string reportLine, int) { return reportLine; }
void reportInterrupt(platform::Interrupt) { endRun(0); }
void watchConsoleInterrupts() {}
} // namespace kavri
