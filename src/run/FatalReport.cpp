// The report catalog, the fatal report that ends a failed run and the notice printed when the
// console interrupts it. Each of them is composed in full, stack listing included, and reaches
// standard error in one unbuffered write before any stream is closed.
#include "run/FatalReport.h"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace kavri {
namespace {

// Every line written to standard error ends in LF alone: the report is the platform's error
// text, not a console message line (those end in CR LF). Change it here and only here.
constexpr std::string_view errorLineEnd = "\n";

// The catalog: every report the tool can raise. A template that names a stream ends in
// ", unit %d, file %s"; the interrupt notice fills its %s with the name of the event.
constexpr CatalogEntry catalog[] = {
    {Report::PermissionDenied, Severity::Severe,
     "permission to access file denied, unit %d, file %s"},
    {Report::RewindError, Severity::Severe, "REWIND error, unit %d, file %s"},
    {Report::BackspaceError, Severity::Severe, "BACKSPACE error, unit %d, file %s"},
    {Report::EndOfFileDuringRead, Severity::Severe, "end-of-file during read, unit %d, file %s"},
    {Report::FileNotFound, Severity::Severe, "file not found, unit %d, file %s"},
    {Report::OpenFailure, Severity::Severe, "open failure, unit %d, file %s"},
    {Report::ErrorDuringWrite, Severity::Severe, "error during write, unit %d, file %s"},
    {Report::ErrorDuringRead, Severity::Severe, "error during read, unit %d, file %s"},
    {Report::InsufficientMemory, Severity::Severe, "insufficient virtual memory"},
    {Report::NoSuchDevice, Severity::Severe, "no such device, unit %d, file %s"},
    {Report::FileNameSpecificationError, Severity::Severe,
     "file name specification error, unit %d, file %s"},
    {Report::ListDirectedSyntaxError, Severity::Severe,
     "list-directed I/O syntax error, unit %d, file %s"},
    {Report::InputConversionError, Severity::Severe, "input conversion error, unit %d, file %s"},
    {Report::NoMemoryForFileBuffer, Severity::Severe,
     "cannot allocate memory for the file buffer - out of memory, unit %d, file %s"},
    {Report::ProgramAborting, Severity::Error, "program aborting due to %s event"},
};

// Set aside at start and given back when memory runs out, so that the report of the refusal,
// its listing included, can still be composed.
constexpr std::size_t reserveSize = 1 << 20;

// The last resort when even the storage set aside is gone: no composing at all.
constexpr std::string_view preparedMemoryReport =
    "quaxel: severe (41): insufficient virtual memory\n";

// The report and its listing share one buffer of this many characters; the closing texts
// count against it too, so what is written never exceeds it.
constexpr std::size_t reportCapacity = 16384;
constexpr std::string_view overflowText = "Stack trace buffer overflow; further frames not shown.";
constexpr std::string_view abnormalText = "Stack trace terminated abnormally.";

// Field widths of a frame line; each header title is padded over its field and the gap after
// it, the last one ("Source") to 19.
constexpr std::size_t imageWidth = 17;
constexpr std::size_t routineWidth = 17;
constexpr std::size_t lineWidth = 10;
constexpr std::string_view gap = "  ";
constexpr std::string_view unknown = "Unknown";

std::string_view severityWord(Severity severity) {
  switch (severity) {
  case Severity::Info:
    return "info";
  case Severity::Warning:
    return "warning";
  case Severity::Error:
    return "error";
  case Severity::Severe:
    break;
  }
  return "severe";
}

void appendDecimal(std::string& out, std::int32_t value) {
  char digits[16];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error; // 16 characters hold every 32-bit value
  out.append(digits, end);
}

// The prefix "quaxel: severe (29): " of a report.
void appendPrefix(std::string& out, Severity severity, int number) {
  out += "quaxel: ";
  out += severityWord(severity);
  out += " (";
  appendDecimal(out, number);
  out += "): ";
}

// Fills %d with the number (a negative one keeps its minus) and %s with the text.
void appendFilled(std::string& out, std::string_view pattern, std::int32_t number,
                  std::string_view text) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
      appendDecimal(out, number);
      ++i;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      out += text;
      ++i;
    } else {
      out += pattern[i];
    }
  }
}

void appendLeft(std::string& out, std::string_view text, std::size_t width) {
  text = text.substr(0, width);
  out += text;
  out.append(width - text.size(), ' ');
}

void appendRight(std::string& out, std::string_view text, std::size_t width) {
  text = text.substr(0, width);
  out.append(width - text.size(), ' ');
  out += text;
}

void appendHex16(std::string& out, std::uintptr_t pc) {
  constexpr char hexDigits[] = "0123456789ABCDEF";
  std::uint64_t value = pc;
  char digits[16];
  for (int i = 15; i >= 0; --i) {
    digits[i] = hexDigits[value & 0xF];
    value >>= 4;
  }
  out.append(digits, sizeof digits);
}

// The listing as it grows in the one buffer: the start of every listing line is kept, so that
// a listing that does not fit can be cut back by whole lines.
struct Listing {
  std::string text;
  std::vector<std::size_t> lineStarts;
  bool overflowed = false;

  bool append(const std::string& line) {
    if (text.size() + line.size() > reportCapacity) {
      overflowed = true;
      return false;
    }
    lineStarts.push_back(text.size());
    text += line;
    return true;
  }

  // Ends the listing with a blank line and the closing text, dropping whole lines from its
  // end until both fit.
  void close(std::string_view closing) {
    std::size_t tail = 2 * errorLineEnd.size() + closing.size();
    while (text.size() + tail > reportCapacity && !lineStarts.empty()) {
      text.resize(lineStarts.back());
      lineStarts.pop_back();
    }
    if (text.size() + tail > reportCapacity) {
      // Only a report line longer than the buffer gets here; it keeps its line end.
      text.resize(reportCapacity - tail - errorLineEnd.size());
      text += errorLineEnd;
    }
    text += errorLineEnd;
    text += closing;
    text += errorLineEnd;
  }
};

bool appendFrame(const platform::FrameDescription& frame, void* context) {
  return static_cast<Listing*>(context)->append(formatFrameLine(frame));
}

// The status of a fatal report that waits for Enter in a window of its own, -1 before.
std::atomic<int> heldStatus{-1};

constexpr std::string_view closePrompt = "Press Enter to close this window";

// A console window of kavri's own (kavri.exe double-clicked) closes the moment the process
// ends, and the report with it: there the ending waits for Enter first, its streams already
// closed. Anywhere else (a terminal, cmd, a pipe, a script) it ends at once.
void waitInOwnWindow(int status) {
  if (!platform::isAloneOnConsole()) {
    return;
  }
  heldStatus.store(status);
  std::string prompt(closePrompt);
  prompt += errorLineEnd;
  platform::writeStandardError(prompt.data(), prompt.size());
  // Up to the LF, the end of the input or a refused read: any of them lets the window go.
  char byte = '\0';
  while (platform::readStandardInput(&byte, 1).count == 1 && byte != '\n') {
  }
}

// Writes the composed text in one piece, closes every stream and ends the process. Standard
// error is written with the plain system call, so a failure there cannot come back here.
[[noreturn]] void writeAndEnd(const std::string& text, int status, bool fatal) {
  platform::writeStandardError(text.data(), text.size());
  closeStreamsAtEnd();
  if (fatal) {
    waitInOwnWindow(status);
  }
  platform::endProcess(status);
}

int interruptStatus(platform::Interrupt kind) {
  switch (kind) {
  case platform::Interrupt::ControlC:
    return 0;
  case platform::Interrupt::ControlBreak:
    return 1;
  case platform::Interrupt::WindowClose:
    break;
  }
  return 2;
}

std::string_view interruptEvent(platform::Interrupt kind) {
  switch (kind) {
  case platform::Interrupt::ControlC:
    return "control-C";
  case platform::Interrupt::ControlBreak:
    return "control-BREAK";
  case platform::Interrupt::WindowClose:
    break;
  }
  return "window-CLOSE";
}

// Called by every allocation of the run that the system refuses, in place of std::bad_alloc.
void onMemoryRefused() {
  if (endingOnThisThread()) {
    // The ending under way needs memory for its own text: the storage set aside serves it.
    if (platform::releaseReserve()) {
      return;
    }
    // Nothing is left at all; the streams are left to the end of the process.
    platform::writeStandardError(preparedMemoryReport.data(), preparedMemoryReport.size());
    platform::endProcess(reportNumber(Report::InsufficientMemory));
  }
  raiseFatal(Report::InsufficientMemory);
}

} // namespace

const CatalogEntry* findCatalogEntry(int number) {
  for (const CatalogEntry& entry : catalog) {
    if (reportNumber(entry.report) == number) {
      return &entry;
    }
  }
  return nullptr;
}

std::string composeReportLine(int number, StreamNumber stream, std::string_view fileName) {
  std::string line;
  const CatalogEntry* entry = findCatalogEntry(number);
  // A number the catalog lacks still gets its severe prefix, so the exit status can be traced.
  appendPrefix(line, entry != nullptr ? entry->severity : Severity::Severe, number);
  if (entry != nullptr) {
    appendFilled(line, entry->text, stream, fileName);
  }
  line += errorLineEnd;
  return line;
}

std::string composeInterruptNotice(platform::Interrupt kind) {
  const CatalogEntry& entry = *findCatalogEntry(reportNumber(Report::ProgramAborting));
  std::string line;
  appendPrefix(line, entry.severity, reportNumber(entry.report));
  appendFilled(line, entry.text, 0, interruptEvent(kind));
  line += errorLineEnd;
  return line;
}

std::string stackListingHeader() {
  std::string header;
  appendLeft(header, "Image", imageWidth + gap.size());
  appendLeft(header, "PC", 16 + gap.size());
  appendLeft(header, "Routine", routineWidth + gap.size());
  appendLeft(header, "Line", lineWidth + gap.size());
  appendLeft(header, "Source", 19);
  header += errorLineEnd;
  return header;
}

// One frame line, for instance (the routine cut to its 17 characters):
//   kavri_tests        000055D0C1A2B3C4  kavri::readField        118  FixedFieldReader.cpp
std::string formatFrameLine(const platform::FrameDescription& frame) {
  std::string line;
  appendLeft(line, frame.image.empty() ? unknown : std::string_view(frame.image), imageWidth);
  line += gap;
  appendHex16(line, frame.pc);
  line += gap;
  appendLeft(line, frame.routine.empty() ? unknown : std::string_view(frame.routine), routineWidth);
  line += gap;
  if (frame.line > 0) {
    std::string digits;
    appendDecimal(digits, frame.line);
    appendRight(line, digits, lineWidth);
  } else {
    appendRight(line, unknown, lineWidth);
  }
  line += gap;
  line += frame.source.empty() ? unknown : std::string_view(frame.source);
  line += errorLineEnd;
  return line;
}

// Kept out of line, like raiseFatal and reportInterrupt, so that the frames the listing leaves
// out are always exactly these.
[[gnu::noinline]] std::string composeWithStackListing(std::string reportLine, int skip) {
  Listing listing;
  listing.text = std::move(reportLine);
  listing.text.reserve(reportCapacity);
  if (listing.text.size() > reportCapacity) {
    listing.text.resize(reportCapacity);
  }
  bool walked = true;
  if (listing.append(stackListingHeader())) {
    // One more frame than the caller asked: this function's own.
    walked = platform::walkStack(skip + 1, appendFrame, &listing);
  }
  if (listing.overflowed) {
    listing.close(overflowText);
  } else if (!walked) {
    listing.close(abnormalText);
  }
  return std::move(listing.text);
}

[[gnu::noinline]] void raiseFatal(Report report, StreamNumber stream, int reason) {
  // Claimed first, so that an interrupt arriving now cannot interleave its notice with this.
  claimEndOfRun();
  const int number = reportNumber(report);
  std::string text;
  if (reason != 0) {
    text += "quaxel: ";
    text += platform::errorText(reason);
    text += errorLineEnd;
  }
  text += composeReportLine(number, stream, streamFileName(stream));
  writeAndEnd(composeWithStackListing(std::move(text), 1), number, true);
}

[[gnu::noinline]] void raiseFatal(Report report) {
  claimEndOfRun();
  const int number = reportNumber(report);
  if (report == Report::InsufficientMemory) {
    // Memory is short: what was set aside goes to the report, also for the allocations of the
    // stack walk that cannot ask for more.
    (void)platform::releaseReserve();
  }
  writeAndEnd(composeWithStackListing(composeReportLine(number, 0, {}), 1), number, true);
}

[[gnu::noinline]] void reportInterrupt(platform::Interrupt kind) {
  if (int status = heldStatus.load(); status >= 0) {
    // A fatal report waits in its window, its streams closed: Ctrl+C or closing the window
    // lets it go at once, with the report's status.
    platform::endProcess(status);
  }
  claimEndOfRun();
  // The listing is that of the thread that takes the notice, not of the interrupted run.
  // The user asked for this end: no window waits for Enter after it.
  writeAndEnd(composeWithStackListing(composeInterruptNotice(kind), 1), interruptStatus(kind),
              false);
}

void watchConsoleInterrupts() {
  // Without its thread the notice has no listing: the prepared text ends the way a listing does
  // when the stack cannot be walked.
  for (platform::Interrupt kind : {platform::Interrupt::ControlC, platform::Interrupt::ControlBreak,
                                   platform::Interrupt::WindowClose}) {
    std::string text = composeInterruptNotice(kind) + stackListingHeader();
    text += errorLineEnd;
    text += abnormalText;
    text += errorLineEnd;
    platform::prepareFallbackNotice(kind, text.data(), text.size(), interruptStatus(kind));
  }
  platform::watchInterrupts(reportInterrupt);
}

void prepareFatalReports() {
  platform::setAsideReserve(reserveSize);
  std::set_new_handler(onMemoryRefused);
}

} // namespace kavri
