#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zorvane/Command.h"
#include "zorvane/OptionParser.h"

namespace zorvane {

//! Wraps a description for the command listing: lines of at most width
//! characters, broken at the last blank that fits (or hard at width), each
//! continuation line starting with indent blanks. Never ends with a newline.
std::string formatDesc(std::string desc, int indent, int width);

//! The command registry and dispatcher of the command-line program.
class Executable {
 public:
  Executable();
  Executable(const Executable&) = delete;
  Executable& operator=(const Executable&) = delete;

  //! Registers command under its parser's program name and under that name with
  //! the dashes removed (unless taken). Throws "<name> already exists!" when the
  //! name is taken.
  void addCommand(Command& command);

  //! Runs the program's command line (argv[0] is the program path); the exit status.
  int run(int argc, char const* const* argv);

  //! The dispatch loop over args on one shared state: 0 when every command
  //! succeeded, 1 when one failed. Throws for an unknown command name and wraps an
  //! exception out of a command as "'<name>' Error: <what>".
  int run(std::vector<std::string> args, SharedCommandData& sharedData);

 private:
  void buildParser();
  void updateCommandListing();

  optparse::OptionParser parser_;
  std::map<std::string, std::reference_wrapper<Command>> commands_;
  std::map<std::string, std::map<std::string, std::string>> commandGroups_;
};

//! Registers the single instance of each command class, in the order given.
template <typename... Commands>
void addCommands(Executable& exec) {
  (exec.addCommand(Commands::getCommand()), ...);
}

}  // namespace zorvane
