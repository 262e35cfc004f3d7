/*
 * Gives commands their shared set-up, parsing and running; the parser keeps the values of the last
 * parse, so parse_args() has to come before run().
 */
#include "zorvane/Command.h"

namespace zorvane {

void Command::buildParser() {
  // a command's options end at the first plain word, normally the next command name
  parser.set_interleaved_args(false);
  parser.set_usage("%prog [args]...");
  parser.set_epilog("");
}

void Command::describe(const std::string& prog, const std::string& description,
                       const std::vector<OptionRow>& options) {
  parser.set_prog(prog).set_description(description);
  addOptions(parser, options);
  // The qualified call skips the override, which normally called describe() itself and would
  // recurse without end.
  Command::buildParser();
}

std::vector<std::string> Command::parse_args(const std::vector<std::string>& arguments) {
  parser.parse_args(arguments);
  return parser.leftover_args();
}

bool Command::run(SharedCommandData& sharedData) { return !execute(parser.values(), sharedData); }

std::ostream& operator<<(std::ostream& os, const Command& command) {
  return os << command.getParser().description();
}

}  // namespace zorvane
