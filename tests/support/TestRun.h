// Runs the built kavri the way a script does: answers piped to standard input, in a fresh
// temporary working folder, with standard output, standard error and the exit status kept
// byte for byte.
#pragma once

#include <csignal>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::test {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  /// Writes `bytes` to the file `name` in the folder, replacing it.
  void write(std::string_view name, std::string_view bytes) const;
  /// The bytes of the file `name` in the folder.
  std::string read(std::string_view name) const;
  /// True when `name` exists in the folder (a file or a folder).
  bool exists(std::string_view name) const;

private:
  std::filesystem::path path_;
};

/// What a run of kavri left behind.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1; ///< the exit status, or 128 + the signal that ended the process
};

struct RunOptions {
  std::vector<std::string> arguments; ///< the command line after the program's name
  std::string input;                  ///< written to standard input, which is then closed
  bool keepInputOpen = false;         ///< leave standard input open after the bytes are written
  std::string signalWhenOutputHas;    ///< send `signal` once standard output holds this text;
                                      ///< on Windows SIGINT is Ctrl+C and SIGBREAK Ctrl+Break
  int signal = SIGINT;
  bool closeStandardOutput = false;     ///< start kavri with no standard output at all
  bool outputReaderGoesAway = false;    ///< close the read end of standard output at once
  std::string inputAfterSignal;         ///< written a moment after the signal, then input closes
  std::vector<int> ignoredSignals;      ///< kavri starts with these ignored, as under nohup
  std::vector<std::string> environment; ///< "NAME=value" entries added to kavri's environment
  /// POSIX: a program and its words that start kavri, e.g. setpriv to run it as another user.
  std::vector<std::string> launcher;
  /// POSIX: asked every 10 ms while kavri runs; `signal` is sent once it answers true.
  std::function<bool()> signalWhen;
};

/// Runs kavri in `folder` and waits for it to end.
RunResult runKavri(const TempFolder& folder, const RunOptions& options);
RunResult runKavri(const TempFolder& folder, std::string input);

/// The console bytes of message lines: " text\r\n" for each, " \r\n" for an empty one.
std::string consoleLines(std::initializer_list<std::string_view> lines);

/// A file of the examples folder, which the end-to-end tests read as their data.
std::filesystem::path dataPath(std::string_view name);

/// The bytes of any file.
std::string readBytes(const std::filesystem::path& file);

#if !defined(_WIN32)
/// A disk that fills: a tmpfs of 16 KiB mounted on a fresh folder until `unmount`, or until it
/// goes. Only the superuser may mount one; where it cannot be had, `mounted` is false and
/// `skipReason` says why.
class FullDisk {
public:
  FullDisk();
  ~FullDisk() { unmount(); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& skipReason() const { return skipReason_; }
  const TempFolder& folder() const { return folder_; }
  std::string path() const { return folder_.path().string(); }
  void unmount();

private:
  TempFolder folder_;
  bool mounted_ = false;
  std::string skipReason_;
};
#endif

} // namespace kavri::test
