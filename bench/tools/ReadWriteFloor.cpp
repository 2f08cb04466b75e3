// The floor of a whole run, for the comparisons of bench/measure-runs.sh: reads each input file
// to its end in blocks of 1 MiB, as the reader does, then writes the lines of a report to a new
// file with one write a line, as the writer does. No conversion of any kind.
//
// Usage: ReadWriteFloor OUTPUT REPORT INPUT...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUTPUT REPORT INPUT...\n", argv[0]);
    return 2;
  }
  std::vector<char> block(std::size_t{1} << 20);
  for (int i = 3; i < argc; ++i) {
    const int in = open(argv[i], O_RDONLY);
    if (in < 0) {
      std::perror(argv[i]);
      return 1;
    }
    while (read(in, block.data(), block.size()) > 0) {
    }
    close(in);
  }
  // The report's bytes, then one write per line to the output.
  std::vector<char> report;
  const int source = open(argv[2], O_RDONLY);
  if (source < 0) {
    std::perror(argv[2]);
    return 1;
  }
  for (ssize_t got; (got = read(source, block.data(), block.size())) > 0;) {
    report.insert(report.end(), block.data(), block.data() + got);
  }
  close(source);
  const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    std::perror(argv[1]);
    return 1;
  }
  for (std::size_t start = 0; start < report.size();) {
    const void* end = std::memchr(report.data() + start, '\n', report.size() - start);
    const std::size_t next =
        end == nullptr
            ? report.size()
            : static_cast<std::size_t>(static_cast<const char*>(end) - report.data()) + 1;
    if (write(out, report.data() + start, next - start) < 0) {
      std::perror(argv[1]);
      return 1;
    }
    start = next;
  }
  close(out);
  return 0;
}
