#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "zorvane/OptionParser.h"

namespace zorvane {

// Defined in zorvane/SharedCommandData.h, which only the commands that use the
// current image, mesh or field include.
struct SharedCommandData;

//! One command of the command-line program. A concrete command derives from one
//! of the group bases below, declares its single instance with
//! ZV_DECLARE_COMMAND, and overrides buildParser() (set prog, description and
//! options, then call Command::buildParser()) and execute().
class Command {
 public:
  //! Help group under which the command is listed.
  virtual std::string type() const { return "General"; }

  //! Runs the command on the shared state; true on success. A command that cannot
  //! run prints its own message and returns false.
  virtual bool execute(const optparse::Values& options, SharedCommandData& sharedData) = 0;

  //! Common last step of every command's set-up: interspersed arguments off, usage
  //! "%prog [args]...", empty epilog.
  virtual void buildParser();

  //! Parses this command's options from the front of arguments; returns what the
  //! parse left over (the next command and everything after it).
  std::vector<std::string> parse_args(const std::vector<std::string>& arguments);

  //! Executes with the values of the last parse; true when the command failed.
  bool run(SharedCommandData& sharedData);

  const optparse::OptionParser& getParser() const { return parser; }

 protected:
  Command() = default;
  // Commands are single static instances, never deleted through a Command pointer.
  ~Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  optparse::OptionParser parser;
};

//! Writes the command's one-line description.
std::ostream& operator<<(std::ostream& os, const Command& command);

class ImageCommand : public Command {
 public:
  std::string type() const override { return "Image"; }
};

class MeshCommand : public Command {
 public:
  std::string type() const override { return "Mesh"; }
};

class ParticleSystemCommand : public Command {
 public:
  std::string type() const override { return "ParticleSystem"; }
};

class OptimizeCommandGroup : public Command {
 public:
  std::string type() const override { return "Optimize"; }
};

class GroomCommandGroup : public Command {
 public:
  std::string type() const override { return "Groom"; }
};

class AnalyzeCommandGroup : public Command {
 public:
  std::string type() const override { return "Analyze"; }
};

class ProjectCommandGroup : public Command {
 public:
  std::string type() const override { return "Project"; }
};

class ZorvaneCommand : public Command {
 public:
  std::string type() const override { return "Zorvane"; }
};

}  // namespace zorvane

//! Declares `static ClassName& getCommand()`: the class's only instance, created
//! and set up by its buildParser() on the first call. Leaves the access public.
#define ZV_DECLARE_COMMAND(ClassName)                                    \
 public:                                                                 \
  static ClassName& getCommand() {                                       \
    static ClassName instance;                                           \
    static const bool parserBuilt = (instance.buildParser(), true);      \
    (void)parserBuilt;                                                   \
    return instance;                                                     \
  }
