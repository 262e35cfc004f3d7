// Pre-flight checks of image headers: what the writers produce passes, and the headers
// ITK's readers cannot survive are refused before they are read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Image/ImageFileChecks.h"
#include "ImageTestUtils.h"
#include "Support/ExceptionText.h"
#include "Support/TestSupport.h"
#include "Support/UnreadableFiles.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

TEST(ImageFileChecks, FilesTheWritersProduceAreAccepted) {
  TempDir dir;
  const Image image(makeEllipsoidSegmentation({12, 10, 8}, {0.5, 1, 2}, {3, 3, 3}));
  for (const std::string name : {"a.nrrd", "a.nhdr", "a.nii", "a.nii.gz", "a.hdr", "a.mha", "a.mhd", "a.vtk"}) {
    for (bool compressed : {false, true}) {
      SCOPED_TRACE(name + (compressed ? " compressed" : ""));
      Image(image).write(dir.file(name), compressed);
      EXPECT_NO_THROW(checkImageFile(dir.file(name)));
      EXPECT_EQ(maxDifference(Image(dir.file(name)), image), 0.0);
    }
  }
}

std::string f32(float v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string i16(int16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }

//! A little-endian TIFF of two directories, each with one short entry of `tag` (bits
//! per sample by default). The second directory's link to a next one is `lastLink`
//! (0: none).
std::string tiffPages(int16_t firstValue, int16_t secondValue, uint32_t lastLink = 0, int16_t tag = 258) {
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto page = [&](int16_t value, uint32_t next) {
    return i16(1) + i16(tag) + i16(3) + u32(1) + i16(value) + i16(0) + u32(next);
  };
  return std::string("II*\0", 4) + u32(8) + page(firstValue, 26) + page(secondValue, lastLink);
}

TEST(ImageFileChecks, MalformedHeadersAreRefused) {
  TempDir dir;
  Image(makeRampImage({6, 5, 4})).write(dir.file("ramp.nii"), false);
  const std::string nii = readFile(dir.file("ramp.nii"));
  // A NIfTI-1 header with fields replaced at their byte offsets.
  auto patched = [&nii](std::vector<std::pair<size_t, std::string>> patches) {
    std::string bytes = nii;
    for (const auto& [offset, value] : patches) bytes.replace(offset, value.size(), value);
    return bytes;
  };
  const std::string mhaHead = "ObjectType = Image\nBinaryData = True\nElementType = MET_FLOAT\n";
  // A legacy VTK image with the given geometry lines and `values` voxel values.
  auto structuredPoints = [](const std::string& geometry, int values) {
    std::string data;
    for (int i = 0; i < values; i++) data += std::to_string(i % 10) + " ";
    return "# vtk DataFile Version 3.0\nimage\nASCII\nDATASET STRUCTURED_POINTS\n" + geometry +
           "\nPOINT_DATA 8\nSCALARS scalars float 1\nLOOKUP_TABLE default\n" + data + "\n";
  };
  const std::string nrrdHead = "NRRD0004\ntype: float\nencoding: raw\nendian: little\n";
  // Compressed files of a smooth image (enough compressed bytes that half of them
  // still hold the header) cut short, a whole stream of half a file, and a stream
  // whose checksum does not match its data.
  const Image smooth(makeSphereDistance({20, 20, 20}, {1, 1, 1}, 6, {10, 10, 10}));
  Image(smooth).write(dir.file("smooth.nii.gz"), true);
  Image(smooth).write(dir.file("smooth.hdr.gz"), true);
  Image(smooth).write(dir.file("smooth.mhd"), true);
  const std::string gz = readFile(dir.file("smooth.nii.gz"));
  // A whole gzip stream of `bytes` in `name`.
  auto gzipped = [&dir](const std::string& name, const std::string& bytes) {
    gzFile file = gzopen(dir.file(name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    ASSERT_EQ(gzclose(file), Z_OK);
  };
  gzipped("half.gz", nii.substr(0, nii.size() / 2));
  std::string wrongCheck = gz;
  wrongCheck[gz.size() - 8] ^= 0x55;
  // Data files cut short beside their headers; the MetaImage header without the
  // compressed size, which bounds the data otherwise.
  for (const std::string name : {"img.gz", "zraw"}) {
    const std::string data = readFile(dir.file("smooth." + name));
    writeFile(dir.file("cut." + name), data.substr(0, data.size() / 2));
  }
  std::string mhd = readFile(dir.file("smooth.mhd"));
  const size_t sizeLine = mhd.find("CompressedDataSize");
  mhd.erase(sizeLine, mhd.find('\n', sizeLine) + 1 - sizeLine);
  mhd.replace(mhd.find("smooth.zraw"), 11, "cut.zraw");
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"dims.mha", mhaHead + "NDims = 100000000\nDimSize = 1\nElementDataFile = LOCAL\n",
       "the header declares 100000000 dimensions (at most 10)"},
      {"size.mha", mhaHead + "NDims = 3\nDimSize = 4 0 4\nElementDataFile = LOCAL\n",
       "the header declares a size of 0.000000 (sizes must be positive)"},
      {"matrix.mha",
       mhaHead + "NDims = 3\nDimSize = 1 1 1\nTransformMatrix = 1 0 0 2 0 0 0 0 1\nElementDataFile = LOCAL\n",
       "the orientation matrix is singular"},
      {"short.mha", mhaHead + "NDims = 3\nDimSize = 100 100 100\nElementDataFile = LOCAL\n" + std::string(16, '\0'),
       "declared 4000000 bytes of voxel data but the file holds at most 16"},
      {"nul.mha", mhaHead + "NDims = 3\nDimSize = 1 1 1\nElementDataFile = LO" + std::string(4, '\0') + "CAL\n",
       "a header line holds a NUL byte"},
      {"huge.mha", mhaHead + "NDims = 3\nDimSize = 7e128 1 1\nElementDataFile = LOCAL\n",
       "the header declares a size of " + std::to_string(7e128) + ", more than any file holds"},
      {"pattern.mha", mhaHead + "NDims = 3\nDimSize = 2 2 2\nElementDataFile = s%d.raw = False\n",
       "the data file pattern must be followed by whole first, last and step numbers, the step not 0"},
      {"step.mha", mhaHead + "NDims = 3\nDimSize = 2 2 2\nElementDataFile = s%d.raw 1 2 0\n",
       "the data file pattern must be followed by whole first, last and step numbers, the step not 0"},
      // The reader hands the pattern to printf.
      {"format.mha", mhaHead + "NDims = 3\nDimSize = 2 2 2\nElementDataFile = s%n%s.raw\n",
       "the data file pattern 's%n%s.raw' must hold one whole-number field such as %03d and no other % field"},
      // The reader's inflate loop never ends on these.
      {"damaged.mha", mhaHead + "NDims = 3\nDimSize = 2 2 2\nCompressedData = True\nElementDataFile = LOCAL\n" + std::string(40, 'x'),
       "the compressed voxel data in 'damaged.mha' is damaged: incorrect header check"},
      // A zlib stream of one stored block of 40 zero bytes, for 32 declared.
      {"long.mha",
       mhaHead + "NDims = 3\nDimSize = 2 2 2\nCompressedData = True\nElementDataFile = LOCAL\n" +
           std::string("\x78\x01\x01\x28\x00\xd7\xff", 7) + std::string(40, '\0') + std::string("\x00\x28\x00\x01", 4),
       "the compressed voxel data in 'long.mha' holds more than the 32 bytes the header declares"},
      // Compressed images whose stream ends early were read with their missing voxels 0.
      {"cut.nii.gz", gz.substr(0, gz.size() / 2), "the compressed voxel data in 'cut.nii.gz' ends early"},
      {"short.nii.gz", readFile(dir.file("half.gz")),
       "the compressed voxel data in 'short.nii.gz' holds " + std::to_string(nii.size() / 2 - 352) +
           " of the 480 bytes the header declares"},
      {"check.nii.gz", wrongCheck, "the compressed voxel data in 'check.nii.gz' is damaged: incorrect data check"},
      {"cut.hdr.gz", readFile(dir.file("smooth.hdr.gz")), "the compressed voxel data in 'cut.img.gz' ends early"},
      {"cut.mhd", mhd, "the compressed voxel data in 'cut.zraw' ends early"},
      // The reader takes a key and its value across lines; the check reads whole lines.
      {"split.mha", "ObjectType = Image\nNDims\n= 3\n", "a MetaImage header line holds no '=': 'NDims'"},
      {"nokey.mha", "ObjectType = Image\n= 3\n", "a MetaImage header line has no key before its '='"},
      {"nodims.mha", "ObjectType = Image\nDimSize = 2 2 2\n", "the MetaImage header declares no NDims"},
      // The reader divides by zero on the first and the last number alone, and loops for
      // ever on a step away from the last.
      {"part.mha", mhaHead + "NDims = 3\nDimSize = 2 2 2\nElementDataFile = s%d.raw 4 0\n",
       "the data file pattern must be followed by whole first, last and step numbers, the step not 0"},
      {"away.mha", mhaHead + "NDims = 3\nDimSize = 2 2 2\nElementDataFile = s%d.raw 1 3 -1\n",
       "the data file pattern's numbers name no file (first 1, last 3, step -1)"},
      // The reader fills slices it cannot open with zeros and reports success.
      {"slices.mha", mhaHead + "NDims = 3\nDimSize = 2 2 2\nElementDataFile = s%d.raw 1 2 1\n",
       "the data file 's1.raw' does not exist"},
      {"longpattern.mha", mhaHead + "NDims = 3\nDimSize = 2 2 2\nElementDataFile = " + std::string(83, 'y') + "%03d.raw\n",
       "the data file pattern is longer than 64 characters"},
      {"nodata.mha", mhaHead + "NDims = 3\nDimSize = 2 2 2\nElementDataFile = :LOCAL\n",
       "the data file ':LOCAL' does not exist"},
      {"packed.mha",
       mhaHead + "NDims = 3\nDimSize = 2 2 2\nCompressedData = True\nCompressedDataSize = 10020385742\n"
                 "ElementDataFile = LOCAL\n" + std::string(20, 'x'),
       "declared 10020385742 bytes of compressed data but the file holds at most 20"},
      {"line.mha", mhaHead + "Comment = " + std::string(300, 'x') + "\nNDims = 3\n", "a header line is longer than 250 characters"},
      {"line.nrrd", nrrdHead + "# " + std::string(100000, 'x') + "\ndimension: 3\nsizes: 1 1 1\n\n",
       "a header line is longer than 8192 characters"},
      {"comment.nrrd", nrrdHead + "# \x85\xff\n\n", "a NRRD header line holds a byte outside ASCII"},
      // The NRRD reader quotes a field it cannot parse (or a data file path it cannot
      // open) into a fixed buffer of about a thousand characters, and aborts beyond it.
      {"field.nrrd", nrrdHead + "dimension: 3\nsizes: 2 2 2\nspace: " + std::string(1000, 'x') + "\n\n",
       "a NRRD header field line is longer than 900 characters"},
      {"key.nrrd", nrrdHead + "dimension: 3\nsizes: 2 2 2\n" + std::string(3000, 'k') + ": v\n\n",
       "a NRRD header field line is longer than 900 characters"},
      {"datafile.nrrd", nrrdHead + "dimension: 3\nsizes: 2 2 2\ndata file: " + std::string(885, 'd') + "\n\n",
       "a data file path is longer than 900 characters"},
      {"list.nrrd", nrrdHead + "dimension: 3\nsizes: 2 2 2\ndata file: LIST\na.raw\n" + std::string(890, 'l') + "\n",
       "a data file path is longer than 900 characters"},
      {"dims.nrrd", nrrdHead + "dimension: 100\n\n", "the header declares 100 dimensions (at most 16)"},
      {"size.nrrd", nrrdHead + "dimension: 3\nsizes: 4 -2 4\n\n",
       "the header declares a size of -2 (sizes must be positive)"},
      {"directions.nrrd",
       nrrdHead + "dimension: 3\nsizes: 1 1 1\nspace: left-posterior-superior\n"
                  "space directions: (1,0,0) (nan,0,1) (0,0,1)\n\n" + std::string(4, '\0'),
       "the space directions matrix is not finite"},
      // The fields of the space's axes need the space declared before them, once.
      {"nospace.nrrd",
       nrrdHead + "dimension: 3\nsizes: 1 1 1\nspace directions: (1,0,0) (0,1,0) (0,0,1)\nspace origin: (0,0,0)\n\n" +
           std::string(4, '\0'),
       "the NRRD header gives space directions before a space or space dimension field"},
      {"origin.nrrd", nrrdHead + "dimension: 3\nsizes: 1 1 1\nspace origin: (0,0,0)\n\n" + std::string(4, '\0'),
       "the NRRD header gives space origin before a space or space dimension field"},
      {"late.nrrd",
       nrrdHead + "dimension: 3\nsizes: 1 1 1\nmeasurement frame: (1,0,0) (0,1,0) (0,0,1)\nspace: RAS\n\n" +
           std::string(4, '\0'),
       "the NRRD header gives measurement frame before a space or space dimension field"},
      {"units.nrrd", nrrdHead + "dimension: 3\nsizes: 1 1 1\nspace units: \"mm\" \"mm\" \"mm\"\n\n" + std::string(4, '\0'),
       "the NRRD header gives space units before a space or space dimension field"},
      {"twice.nrrd", nrrdHead + "dimension: 3\nsizes: 1 1 1\nspace dimension: 3\nspace: RAS\n\n" + std::string(4, '\0'),
       "the NRRD header gives more than one space or space dimension field"},
      {"short.nrrd", nrrdHead + "dimension: 3\nsizes: 100 100 100\n\n" + std::string(16, '\0'),
       "declared 4000000 bytes of voxel data but the file holds at most 16"},
      {"spacing.vtk", structuredPoints("DIMENSIONS 2 2 2\nSPACING 1 inf 1\nORIGIN 0 0 0", 8),
       "the spacing values are not finite numbers"},
      // The reader finds the keyword inside the first word too.
      {"keyword.vtk", structuredPoints("DIMENSIONS 2 2 2\nSPACING*1.5 1 nan 1\nORIGIN 0 0 0", 8),
       "the spacing values are not finite numbers"},
      {"origin.vtk", structuredPoints("DIMENSIONS 2 2 2\nSPACING 1 1 1\nORIGIN 0 nan 0", 8),
       "the origin values are not finite numbers"},
      {"zero.vtk", structuredPoints("DIMENSIONS 2 2 2\nSPACING 1 0 1\nORIGIN 0 0 0", 8), "the spacing holds a zero"},
      {"size.vtk", structuredPoints("DIMENSIONS 2 -2 2\nSPACING 1 1 1\nORIGIN 0 0 0", 8),
       "the header declares a size of -2.000000 (sizes must be positive)"},
      {"huge.vtk", structuredPoints("DIMENSIONS 7e47 7 7\nSPACING 1 1 1\nORIGIN 0 0 0", 8),
       "the header declares a size of " + std::to_string(7e47) + ", more than any file holds"},
      // The reader takes any first line: the header is checked all the same.
      {"first.vtk", "# not a vtk line\n" + structuredPoints("DIMENSIONS 7 77\nSPACING 1 1 1\nORIGIN 0 0 0", 8).substr(27),
       "the dimensions values are not finite numbers"},
      {"short.vtk", structuredPoints("DIMENSIONS 1000 1000 1000\nSPACING 1 1 1\nORIGIN 0 0 0", 8),
       "declared 2000000000 bytes of voxel data but the file holds at most 38"},
      {"nan.nii", patched({{254, i16(1)}, {280, f32(std::nanf(""))}}), "the orientation matrix is not finite"},
      {"singular.nii",
       patched({{254, i16(1)}, {280, f32(1) + f32(0) + f32(0) + f32(0)}, {296, f32(2) + f32(0) + f32(0) + f32(0)}}),
       "the orientation matrix is singular"},
      {"scales.nii",
       patched({{254, i16(1)}, {280, f32(1) + f32(0) + f32(0) + f32(0)}, {296, f32(1) + f32(7e31f) + f32(0) + f32(0)},
                {312, f32(0) + f32(0) + f32(1) + f32(0)}}),
       "the orientation matrix holds a value out of range"},
      {"quatern.nii", patched({{252, i16(1)}, {256, f32(INFINITY)}}), "the quaternion orientation is not finite"},
      {"dim0.nii", patched({{40, i16(0)}}), "the header declares 0 dimensions (1 to 7)"},
      {"dim2.nii", patched({{44, i16(0)}}), "the header declares a size of 0 along dimension 2"},
      {"type.nii", patched({{70, i16(3)}}), "unknown voxel type 3"},
      {"spacing.nii", patched({{80, f32(0)}}), "the voxel spacing holds 0.000000"},
      {"sizeof.nii", patched({{0, i16(1234) + i16(0)}}), "the header size field holds neither 348 nor 540"},
      // A directory of one entry: the date and time tag with 15 of its 20 characters.
      {"date.tif", std::string("II*\0\x08\0\0\0\x01\0\x32\x01\x02\0\x0f\0\0\0\x1a\0\0\0\0\0\0\0", 26) + "2020:01:01 10:0",
       "the TIFF date and time tag holds 15 characters (20 expected)"},
      // One entry: a three-character text kept in the entry itself, without its NUL.
      {"text.tif", std::string("II*\0\x08\0\0\0\x01\0\x31\x01\x02\0\x03\0\0\0abc\0\0\0\0\0", 26),
       "a TIFF text tag does not end in a NUL byte"},
      // Two pages of one entry each: 32 bits per sample, then 8.
      {"pages.tif", tiffPages(32, 8), "the pages of the TIFF file differ in kind, size or pixel type"},
      // A full page, then a reduced-resolution one (subfile type 1).
      {"kind.tif", tiffPages(0, 1, 0, 254), "the pages of the TIFF file differ in kind, size or pixel type"},
      // The second directory links back to the first: the reader counts pages forever.
      {"loop.tif", tiffPages(8, 8, 8), "the TIFF directories form a loop (directory at byte 8 comes again)"},
      // A chunk declaring 1.9 GB: libpng allocates and clears that before it reads.
      {"chunk.png",
       std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x0c\0\0\0\x09\x08\0\0\0\0\x23\xd3\x92\x88"
                   "\x72\0\0\x04sCAL\x01\x31\0\x31\xa7\xd2\xa2\x87", 49),
       "the PNG chunk 'sCAL' declares 1912602628 bytes but the file holds at most 4"},
      {"big.nii", patched({{42, i16(30000)}}),
       "declared 2400000 bytes of voxel data but the file holds at most " + std::to_string(nii.size() - 352)},
  };
  for (const Case& c : cases) {
    writeFile(dir.file(c.name), c.bytes);
    EXPECT_EQ(invalidArgument([&] { checkImageFile(dir.file(c.name)); }), c.message) << c.name;
  }

  // A compressed NIfTI file of two gzip members one after the other reads whole, as
  // gzip reads it.
  gzipped("rest.gz", nii.substr(nii.size() / 2));
  writeFile(dir.file("members.nii.gz"), readFile(dir.file("half.gz")) + readFile(dir.file("rest.gz")));
  EXPECT_EQ(maxDifference(Image(dir.file("members.nii.gz")), Image(dir.file("ramp.nii"))), 0.0);

  // Slices named by a pattern are read when they are all there.
  writeFile(dir.file("t1.raw"), std::string(16, '\0'));
  writeFile(dir.file("t2.raw"), std::string(16, '\0'));
  writeFile(dir.file("slices.mhd"), mhaHead + "NDims = 3\nDimSize = 2 2 2\nElementDataFile = t%d.raw 1 2 1\n");
  EXPECT_EQ(Image(dir.file("slices.mhd")).dims(), Dims({2, 2, 2}));

  // Voxel values as text take two characters each, not the binary size.
  writeFile(dir.file("text.mha"), "ObjectType = Image\nNDims = 3\nBinaryData = False\nDimSize = 2 2 2\n"
                                  "ElementType = MET_FLOAT\nElementDataFile = LOCAL\n0 1 2 3 4 5 6 7\n");
  EXPECT_EQ(Image(dir.file("text.mha")).dims(), Dims({2, 2, 2}));

  // Pages alike in size and pixel type pass.
  writeFile(dir.file("alike.tif"), tiffPages(32, 32));
  EXPECT_NO_THROW(checkImageFile(dir.file("alike.tif")));

  // A damaged PNG is refused whatever its name: ITK's reader picks it by its content
  // and aborts on it.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR\xff\xff\xff\xff", 12);
  for (const std::string name : {"damaged.png", "damaged.nrrd"}) {
    writeFile(dir.file(name), png + std::string(20, '\0'));
    EXPECT_THAT(invalidArgument([&] { checkImageFile(dir.file(name)); }),
                ::testing::StartsWith("the PNG file is damaged: ")) << name;
  }

  // A damaged JPEG is decoded once with an error handler that returns: ITK's reader
  // crashes in the decoder on it.
  for (const std::string name : {"damaged.jpg", "damaged.nrrd"}) {
    writeFile(dir.file(name), std::string("\xff\xd8\x01\x02", 4) + std::string(40, '\x07'));
    EXPECT_THAT(invalidArgument([&] { checkImageFile(dir.file(name)); }),
                ::testing::StartsWith("the JPEG file is damaged: ")) << name;
  }

  // The checks run whenever an image is read, and the command line reports them.
  const RunResult r = runZorvane({"read-image", "--name", "dims.mha", "image-info"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "exception while reading dims.mha: the header declares 100000000 dimensions (at most 10)\n");
  const RunResult line = runZorvane({"read-image", "--name", "line.nrrd"}, dir.path());
  EXPECT_EQ(line.status, 1);
  EXPECT_EQ(line.err, "exception while reading line.nrrd: a header line is longer than 8192 characters\n");
  const RunResult field = runZorvane({"read-image", "--name", "field.nrrd"}, dir.path());
  EXPECT_EQ(field.status, 1);
  EXPECT_EQ(field.err, "exception while reading field.nrrd: a NRRD header field line is longer than 900 characters\n");

  // Long key/value pairs and content stay readable: the reader keeps them as text.
  writeFile(dir.file("long.nrrd"), nrrdHead + "dimension: 3\nsizes: 2 2 2\ncontent: " + std::string(3000, 'c') +
                                       "\nnote:=" + std::string(5000, 'n') + "\n\n" + std::string(32, '\0'));
  EXPECT_EQ(Image(dir.file("long.nrrd")).dims(), Dims({2, 2, 2}));
}

// A named pipe as an image, or as the voxel file a header names, blocked the reader for
// ever; /dev/zero read until the memory ran out. A folder is read as a DICOM series, so
// only the check itself sees one.
TEST(ImageFileChecks, FilesThatAreNoRegularFilesAreRefusedBeforeTheReaderOpensThem) {
  TempDir dir;
  const auto files = unreadableFiles(dir, ".nrrd", 1 << 20);
  writeFile(dir.file("detached.mhd"), "ObjectType = Image\nBinaryData = True\nElementType = MET_FLOAT\nNDims = 3\n"
                                      "DimSize = 2 2 2\nElementDataFile = pipe.nrrd\n");
  PipeWatchdog watchdog({files[0].path});
  for (const auto& file : files) {
    if (file.label == "too large") {
      continue;  // images of any size are read
    }
    SCOPED_TRACE(file.label);
    EXPECT_EQ(invalidArgument([&] { checkImageFile(file.path); }), "the file is not a regular file");
    if (file.label != "folder") {
      EXPECT_EQ(invalidArgument([&] { Image image(file.path); }), "the file is not a regular file");
    }
  }
  EXPECT_EQ(invalidArgument([&] { Image image(dir.file("detached.mhd")); }), "the data file 'pipe.nrrd' is not a regular file");
  EXPECT_FALSE(watchdog.fired());
}

// Whatever the format, an image read with a grid later operations cannot use (they
// divide by the spacing and orient by the direction) is refused after the read.
TEST(ImageFileChecks, DegenerateGridsAreRefusedAfterTheRead) {
  TempDir dir;
  writeFile(dir.file("flat.mha"),
            "ObjectType = Image\nNDims = 3\nBinaryData = True\nElementType = MET_UCHAR\nDimSize = 2 2 2\n"
            "TransformMatrix = 1 0 0 0 1 0 0 0 1e-9\nElementDataFile = LOCAL\n" + std::string(8, '\1'));
  EXPECT_EQ(invalidArgument([&] { Image image(dir.file("flat.mha")); }), "the file holds a singular orientation");
  const RunResult r = runZorvane({"read-image", "--name", "flat.mha", "image-info"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "exception while reading flat.mha: the file holds a singular orientation\n");
}

// A small progressive JPEG (12 × 137) whose data carry DICOM's mark at byte 128. ITK
// picks readers by content and would hand it to the DICOM reader, which aborts on it;
// it is read by the JPEG reader whose check it passed.
TEST(ImageFileChecks, FilesAreReadByTheReaderOfTheCheckedFormat) {
  static const char jpegWithDicomMark[] =
      "\xff\xd8\x00\xff\xdb\x00\x43\x00\x02\x01\x2d\x01\x01\x01\x41\x02\x01\x01\x01\x02"
      "\x02\x42\x02\x02\x04\x03\x02\x02\x02\x02\x05\x04\x03\x04\x04\x06\x05\x06\x06\x06"
      "\x05\x06\x06\x06\x07\x09\x08\x06\x07\x09\x07\x06\x06\x08\x0b\x08\x09\x0a\x0a\x0a"
      "\x0a\x0a\x06\x08\x0b\x0c\x0b\x0a\x0c\x09\x0a\x0a\x0a\x0c\x09\x0a\x0a\x0a\xff\xc2"
      "\x00\x0b\x08\x00\x89\x00\x0c\x01\x01\x11\x00\xff\xc4\x00\x17\x00\x00\x03\x01\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x05\x06\x08\xff\xda\x00\x08"
      "\x01\x01\x00\x00\x00\x01\x65\x10\x44\x49\x43\x4d\x00\x01\x01";
  TempDir dir;
  writeFile(dir.file("mark.jpg"), std::string(jpegWithDicomMark, sizeof(jpegWithDicomMark) - 1));
  EXPECT_EQ(checkImageFile(dir.file("mark.jpg")), CheckedImageFormat::Jpeg);
  const Image image(dir.file("mark.jpg"));
  EXPECT_EQ(image.dims(), Dims({12, 137, 1}));
}

}  // namespace
