// The inputs and outputs of the commands: a named file or standard input read whole into
// memory, unpacked when it is gzip data (which its first two bytes tell, whatever its name);
// an output written whole, to a file that replaces OUTPUT once complete or to standard output.
#pragma once

#include <string>
#include <string_view>

namespace kavri {

/// True for the bytes of gzip data: 0x1F 0x8B.
bool isGzip(std::string_view bytes);

/// Unpacks gzip data, every member of it, into `text`. False with `problem` set (a reason,
/// without a file name) for data that is damaged or cut short.
[[nodiscard]] bool gunzip(std::string_view packed, std::string& text, std::string& problem);

/// Reads the file `name`, or standard input for "-", whole into `bytes`, unpacked when it is
/// gzip data, without a UTF-8 byte order mark at its start. False with `problem` set:
/// "'NAME': reason", UTF-16 text among the reasons.
[[nodiscard]] bool readInput(const std::string& name, std::string& bytes, std::string& problem);

/// Writes `bytes` as the output `output`: standard output for "-", else a file that replaces
/// OUTPUT only once it is complete. False with `problem` set; a reader of standard output that
/// has gone away is a failure with no problem to tell.
[[nodiscard]] bool writeOutput(const std::string& output, std::string_view bytes,
                               std::string& problem);

/// How messages name an input: the name quoted, "standard input" for "-".
std::string inputName(const std::string& name);

} // namespace kavri
