#pragma once

#include <cstdint>
#include <string>

namespace zorvane {

//! Pre-flight checks of surface files, run before a file is handed to VTK's readers.
//!
//! The legacy VTK, PLY, OBJ, VTP and binary STL readers trust the counts, sizes and
//! indices a file declares: a count larger than the file, a cell whose size runs past its array or
//! a truncated body makes them read past their buffers, abort or loop for a very
//! long time, and the legacy reader does not survive some of its own read failures.
//! These checks walk the file's structure and refuse what those readers cannot
//! survive with std::invalid_argument naming the fault, for example "declared
//! 4000000000 cells but the file holds at most 12". Every file the writers produce
//! passes; a file that is not of the format at all is left to the reader's message.

//! Legacy VTK poly data, ASCII and binary, file versions 4.x and 5.x.
void checkLegacyVtkFile(const std::string& bytes);
//! PLY, ASCII and both binary byte orders.
void checkPlyFile(const std::string& bytes);
//! OBJ: every index of a face, line or point names an entry the file defines.
void checkObjFile(const std::string& bytes);
//! VTP: the counts of points, cells, tuples and components the markup declares must
//! fit the file (allowing for compression).
void checkVtpFile(const std::string& bytes);
//! STL: a binary file's triangle count must fit in the file; ASCII files pass.
void checkStlFile(const std::string& bytes);

//! Largest surface file read: a binary surface of 40 million triangles takes 2 GiB, far
//! more than any anatomy; the check holds the whole file in memory.
constexpr uint64_t maxMeshFileBytes = uint64_t(4) << 30;

//! Runs the check for the file's suffix (any case); other suffixes pass. A file of a
//! checked suffix must be a regular file of at most maxMeshFileBytes: anything else (a
//! folder, a named pipe, a device) is refused ("the file is not a regular file", "the file
//! is larger than 4096 MiB") before a reader opens it. A file that cannot be opened is left to the reader.
void checkMeshFile(const std::string& pathname);

}  // namespace zorvane
