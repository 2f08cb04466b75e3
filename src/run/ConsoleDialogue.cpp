// STUB: replaced by the real console dialogue.
#include "run/ConsoleDialogue.h"
#include <cstdlib>
namespace kavri {
void sayLine(std::string_view) { std::abort(); }
void sayBlankLine() { std::abort(); }
void askNumber(float&) { std::abort(); }
void askWord(TypedName&) { std::abort(); }
void askLetter(char&) { std::abort(); }
void waitForEnter() { std::abort(); }
} // namespace kavri
