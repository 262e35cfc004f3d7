/*
 * Registers commands by name and runs a command line as a chain of them. run(argc, argv) parses
 * the program's own options and passes the remaining words to the dispatch loop, where each
 * command takes its options from the front and hands back the rest. One SharedCommandData lives
 * through the chain, so a command sees what earlier ones left. The registry holds references, so
 * registered commands must outlive it.
 */
#include "zorvane/Executable.h"
#include "zorvane/SharedCommandData.h"

#include "Common/ZorvaneVersion.h"

#include <iostream>
#include <stdexcept>


namespace zorvane {

std::string formatDesc(std::string desc, int indent, int width) {
  std::string result;
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  const std::string margin(indent > 0 ? static_cast<size_t>(indent) : 0, ' ');
  while (desc.length() > w) {
    // The search starts at index w, so a blank just after a full line still counts: with w = 5,
    // "hello world" breaks into "hello" and "world".
    size_t blank = desc.find_last_of(' ', w);
    if (blank != std::string::npos) {
      result += desc.substr(0, blank) + "\n" + margin;
      desc.erase(0, blank + 1);
    } else {
      // no blank to break at: cut hard (at least one character, so the loop ends)
      size_t cut = std::max<size_t>(w, 1);
      result += desc.substr(0, cut) + "\n" + margin;
      desc.erase(0, cut);
    }
  }
  return result + desc;
}

Executable::Executable() { buildParser(); }

void Executable::buildParser() {
  parser_.set_description(
      "Unified Zorvane executable that includes command line utilities for automated construction of "
      "compact statistical landmark-based shape models of ensembles of shapes");
  parser_.set_usage("Usage: %prog <command> [args]...");
  parser_.set_version(std::string("Zorvane Version ") + zorvaneVersion);
  // Parsing stops at the command name, so the options after it reach the command and not this
  // parser.
  parser_.set_interleaved_args(false);
  parser_.add_option("-q", "--quiet")
      .action("store_false")
      .set_dest("verbose")
      .set_default("1")
      .set_help("don't print status messages");
}

void Executable::addCommand(Command& command) {
  const std::string name = command.getParser().prog();
  if (commands_.count(name)) {
    throw std::runtime_error(name + " already exists!");
  }
  commands_.emplace(name, command);

  // The alias lets "readimage" stand for "read-image"; a name without dashes yields itself, and
  // the emplace below then changes nothing.
  std::string alias;
  for (char c : name) {
    if (c != '-') {
      alias += c;
    }
  }
  commands_.emplace(alias, command);  // kept only when the key is free

  commandGroups_[command.type()][name] = command.getParser().description();
  updateCommandListing();
}

void Executable::updateCommandListing() {
  std::string listing = "Available commands (dashes optional):\n";
  listing += "---------------------\n";
  for (const auto& group : commandGroups_) {
    listing += "\n" + group.first + "\n";
    for (const auto& entry : group.second) {
      const std::string& name = entry.first;
      listing += "  " + name;
      if (name.length() < 30) {
        listing += std::string(30 - name.length(), ' ');
      }
      // Two blanks plus the 30-wide name column make the 32 that wrapped lines are indented by.
      listing += formatDesc(entry.second, 32, 68) + "\n";
    }
  }
  parser_.set_epilog(listing);
}

int Executable::run(int argc, char const* const* argv) {
  parser_.parse_args(argc, argv);
  const std::vector<std::string> leftover = parser_.leftover_args();
  if (leftover.empty()) {
    std::cerr << "no command specified " << std::endl;
    std::cout << parser_.format_help() << std::flush;
    return 1;
  }
  SharedCommandData sharedData;
  return run(leftover, sharedData);
}

int Executable::run(std::vector<std::string> args, SharedCommandData& sharedData) {
  while (!args.empty()) {
    const std::string name = args[0];
    auto it = commands_.find(name);
    if (it == commands_.end()) {
      throw std::runtime_error("Unknown arguments or command '" + name + "' not found.\n");
    }
    Command& command = it->second.get();
    args = command.parse_args(std::vector<std::string>(args.begin() + 1, args.end()));

    bool failed;
    try {
      failed = command.run(sharedData);
    } catch (const std::exception& e) {
      throw std::runtime_error("'" + name + "' Error: " + e.what());
    }
    if (failed) {
      // The first failure ends the chain: the commands after it are not even parsed.
      return 1;
    }
  }
  return 0;
}

}  // namespace zorvane
