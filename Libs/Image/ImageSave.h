#pragma once

#include <itkImage.h>

#include <string>

namespace zorvane {

//! Writes `image` to `filename` with ITK's writer for its extension so that a failed
//! write leaves the old file as it was.
//!
//! The writers of some formats do not report a failed write (a full disk leaves a
//! short file and no error), so every written file is read back and compared with the
//! image before it replaces the old one. Every failure throws std::runtime_error
//! "Unable to write <filename>", followed by ": " and the reason where one is known:
//! the file system's ("No space left on device", "Disk quota exceeded", "File too
//! large", "Input/output error"), or else the text of the error the writer reported.
//!
//! A single-file format is written to a temporary file renamed over the target
//! (AtomicSave). Formats with companion files (a MetaImage ".mhd" with its data file,
//! a detached NRRD ".nhdr", an Analyze/NIfTI ".hdr" with its ".img") cannot be renamed
//! as one file: they are written into a temporary folder beside the target, verified
//! there, then moved into place data files first and header last. A failure before
//! the moves touches no old file.
void saveImageFile(const itk::Image<float, 3u>* image, const std::string& filename, bool compressed);

}  // namespace zorvane
