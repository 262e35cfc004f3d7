#pragma once

#include <string>

namespace zorvane {

//! Pre-flight checks of image headers, run before a file is handed to ITK's readers.
//!
//! The NIfTI, NRRD and MetaImage readers trust what a header declares: a dimension
//! count of a hundred million makes the MetaImage reader loop for hours, a non-finite
//! or singular orientation makes the NIfTI reader abort or hang in an SVD, an
//! over-long NRRD header line overflows the stack, and sizes the file cannot hold make
//! the readers allocate what they never fill. These checks read only the header (and
//! the size of the data file) and refuse such files with std::invalid_argument naming
//! the fault, for example "the header declares 100000000 dimensions (at most 10)".
//! Every file the writers produce passes; a file of another format passes unchecked.

//! NIfTI-1 and NIfTI-2, single file (".nii", ".nii.gz") or header and image pair (".hdr").
void checkNiftiFile(const std::string& pathname);
//! NRRD with attached (".nrrd") or detached (".nhdr") data.
void checkNrrdFile(const std::string& pathname);
//! MetaImage with local (".mha") or separate (".mhd") data.
void checkMetaImageFile(const std::string& pathname);

//! Legacy VTK structured points (".vtk"): positive sizes, finite non-zero spacing,
//! finite origin, and voxel data the file can hold.
void checkVtkImageFile(const std::string& pathname);

//! TIFF: the date and time tag of every directory holds its 20
//! characters (the reader copies 20 whatever the file stores).
void checkTiffFile(const std::string& pathname);

//! PNG: decoded once through libpng's error-safe interface (ITK's reader aborts the
//! program on a damaged file).
void checkPngFile(const std::string& pathname);

//! JPEG: decoded once through the library with an error handler that returns (ITK's
//! reader crashes on a damaged file), and no more samples than the file can encode.
void checkJpegFile(const std::string& pathname);

//! The format whose check `checkImageFile` ran: the reader of that format is the one
//! the check has made safe (see CheckedImageReader.h).
enum class CheckedImageFormat { Other, Png, Jpeg, Tiff, Nifti, Nrrd, MetaImage, Vtk };

//! Runs the check for the file's content (PNG, JPEG, TIFF) or suffix (any case) and
//! returns the format it checked; other files pass unchecked as `Other`. The file, and
//! a data file its header names, must be regular files (of any size): a folder, a named
//! pipe or a device is refused ("the file is not a regular file", "the data file
//! '<name>' is not a regular file"), since the readers would wait on a pipe for ever.
CheckedImageFormat checkImageFile(const std::string& pathname);

}  // namespace zorvane
