#pragma once

#include <string>

namespace zorvane {

//! Pre-flight checks of surface files, run before a file is handed to VTK's readers.
//!
//! The legacy VTK, PLY and binary STL readers trust the counts and sizes a file
//! declares: a count larger than the file, a cell whose size runs past its array or
//! a truncated body makes them read past their buffers, abort or loop for a very
//! long time. These checks walk the file's structure (not its values) and refuse
//! what those readers cannot survive with std::invalid_argument naming the fault,
//! for example "declared 4000000000 cells but the file holds at most 12".
//!
//! What a check does not understand it leaves to the reader, which reports it as an
//! ordinary read failure; a file the reader can read is never refused.

//! Legacy VTK poly data, ASCII and binary, file versions 4.x and 5.x.
void checkLegacyVtkFile(const std::string& bytes);
//! PLY, ASCII and both binary byte orders.
void checkPlyFile(const std::string& bytes);
//! STL: a binary file's triangle count must fit in the file; ASCII files pass.
void checkStlFile(const std::string& bytes);

//! Runs the check for the file's suffix (any case); other suffixes pass.
void checkMeshFile(const std::string& pathname);

}  // namespace zorvane
