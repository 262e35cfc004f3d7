/*
 * Exercises Image through its public interface: who owns the voxel buffer after construction, copy
 * and move, how files and DICOM folders are read and written, and how the data passes to VTK and
 * back. The file tests write a synthetic image or hand-made bytes, read them back, and compare
 * size, geometry and voxels or the exception raised. Ramp and index-coded images let a voxel's
 * value tell where it came from, so a swapped or flipped axis shows up as a wrong number. Tests
 * share no state; those that touch the disk work in their own TempDir.
 */
#include <gtest/gtest.h>
#include <itkImageFileReader.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkShortArray.h>

#include <sstream>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "ImageTestUtils.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

// SetIdentity is needed because a default-constructed ITK matrix is not the identity. The result
// is compared exactly, without a tolerance.
Image::ImageType::DirectionType identity() {
  Image::ImageType::DirectionType d;
  d.SetIdentity();
  return d;
}

}  // namespace

TEST(ImageConstruction, FromDimsHasDefaultGeometry) {
  Image image(Dims{{4, 5, 6}});
  EXPECT_EQ(image.dims(), (Dims{{4, 5, 6}}));
  EXPECT_EQ(image.spacing(), vec(1, 1, 1));
  EXPECT_EQ(image.origin(), pt(0, 0, 0));
  EXPECT_EQ(image.coordsys(), identity());
  // The region must start at index 0; padding is what moves the start, as
  // PaddedImageConvertsWithoutShift shows.
  EXPECT_EQ(image.getITKImage()->GetLargestPossibleRegion().GetIndex(), idx(0, 0, 0));
}

TEST(ImageConstruction, NullITKPointerIsRefused) {
  try {
    Image image(Image::ImageType::Pointer(nullptr));
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "null imagePtr");
  }
}

// The ramp holds its x index as value, so voxel (3, 0, 0) reads 3 until something overwrites the
// buffer. That makes it a probe for which images share memory.
TEST(ImageConstruction, CopiesAreDeepMovesAndITKPointersShare) {
  auto itkImage = makeRampImage();
  Image a(itkImage);
  EXPECT_EQ(a.getITKImage(), itkImage);  // shared, not copied

  Image b = a;
  EXPECT_NE(b.getITKImage(), a.getITKImage());
  // Filling the copy with 7 must leave a at 3; a shallow copy would turn both to 7.
  b.getITKImage()->FillBuffer(7.0f);
  EXPECT_EQ(at(a, idx(3, 0, 0)), 3.0f);

  Image c;
  c = b;
  EXPECT_EQ(at(c, idx(3, 0, 0)), 7.0f);
  c = c;  // self-assignment keeps the data
  EXPECT_EQ(at(c, idx(3, 0, 0)), 7.0f);

  Image d = std::move(a);
  EXPECT_EQ(d.getITKImage(), itkImage);
  // A moved-from Image holds a null ITK pointer, and the buffer itself changes hands without being
  // copied.
  EXPECT_FALSE(a.getITKImage());

  Image e;
  e = std::move(d);
  EXPECT_EQ(e.getITKImage(), itkImage);
  EXPECT_FALSE(d.getITKImage());
}

TEST(ImageFiles, EmptyNamesAndMissingDataAreRefused) {
  // FAIL returns from this lambda only, so one missing exception does not stop the checks after
  // it. An exception of another type is not caught here and fails the whole test.
  auto expectMessage = [](const std::function<void()>& f, const std::string& message) {
    try {
      f();
      FAIL() << "expected std::invalid_argument " << message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), message);
    }
  };
  expectMessage([] { Image::read(""); }, "Empty pathname");
  expectMessage([] { Image image{std::string()}; }, "Empty pathname");
  expectMessage([] { Image::readDICOMImage(""); }, "Empty pathname");

  Image image(makeRampImage());
  expectMessage([&] { image.write(""); }, "Empty pathname");
  // The move takes the voxel data away, leaving an image with nothing to write.
  Image moved = std::move(image);
  // the missing data is reported before the (also empty) name
  expectMessage([&] { image.write(""); }, "Image invalid");
}

TEST(ImageFiles, ReaderFailureCarriesITKText) {
  TempDir dir;
  const std::string missing = dir.file("missing.nrrd");

  // The expected text is taken from ITK at run time, since it contains the path of the temporary
  // folder. The same missing file is then read through Image, and both messages must match in
  // full.
  std::string itkText;
  auto reader = itk::ImageFileReader<Image::ImageType>::New();
  reader->SetFileName(missing);
  try {
    reader->Update();
  } catch (const itk::ExceptionObject& e) {
    itkText = e.what();
  }
  ASSERT_FALSE(itkText.empty());

  try {
    Image::read(missing);
    FAIL() << "expected zorvane_exception";
  } catch (const zorvane_exception& e) {
    EXPECT_EQ(e.what(), itkText);
  }

  writeFile(dir.file("garbage.nrrd"), "not an image at all");
  EXPECT_THROW(Image::read(dir.file("garbage.nrrd")), zorvane_exception);
}

// Every read of a damaged MINC file left the MINC library's empty temporary files
// ("minc-XXXXXX") in the temporary folder, never removed: a read leaves none, whatever
// its outcome, in the library and in the real program.
TEST(ImageFiles, MincReadsLeaveNoTemporaryFiles) {
  TempDir dir;
  // A folder apart from the data files, so that its listing shows just what the reads left behind.
  TempDir temporary;
  const Image image(makeEllipsoidSegmentation({12, 10, 8}, {1, 1, 1}, {4, 3, 3}));
  Image(image).write(dir.file("whole.mnc"), false);
  const std::string bytes = readFile(dir.file("whole.mnc"));
  // Three kinds of damage: a real file cut to a third, bytes of no format, and a netCDF signature
  // followed by zeros.
  writeFile(dir.file("short.mnc"), bytes.substr(0, bytes.size() / 3));
  writeFile(dir.file("junk.mnc"), std::string(3000, 'j'));
  writeFile(dir.file("netcdf.mnc"), std::string("CDF\x01", 4) + std::string(100, '\0'));
  {
    // TMPDIR is redirected for this block alone. The program started below runs after the scope
    // has ended, so it gets the variable through its own environment argument.
    ScopedEnv privateFolder("TMPDIR", temporary.path().c_str());
    for (const std::string name : {"short.mnc", "junk.mnc", "netcdf.mnc"}) {
      EXPECT_ANY_THROW(Image(dir.file(name))) << name;
      EXPECT_EQ(folderEntries(temporary.path()), std::vector<std::string>{}) << name;
    }
    EXPECT_EQ(maxDifference(Image(dir.file("whole.mnc")), image), 0.0);
    EXPECT_EQ(folderEntries(temporary.path()), std::vector<std::string>{});
  }
  const RunResult r = runZorvane({"read-image", "--name", "junk.mnc"}, dir.path(), {"TMPDIR=" + temporary.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(folderEntries(temporary.path()), std::vector<std::string>{});
}

TEST(ImageFiles, RoundTripsKeepVoxelsAndGeometry) {
  TempDir dir;
  // Sizes and spacings differ along each axis, so that exchanged axes cannot pass unnoticed.
  Image original(makeIndexCodedImage({7, 5, 3}, {0.5, 1.0, 2.0}, {1.5, -2.0, 3.0}));
  for (const std::string ext : {"nrrd", "nii.gz", "nii", "mha", "mhd", "vtk"}) {
    for (bool compressed : {true, false}) {
      SCOPED_TRACE(ext + (compressed ? " compressed" : " raw"));
      const std::string name = dir.file(std::string("rt_") + (compressed ? "c." : "r.") + ext);
      original.write(name, compressed);
      Image back(name);
      ASSERT_EQ(back.dims(), original.dims());
      for (unsigned i = 0; i < 3; i++) {
        // Geometry is compared with a tolerance because some formats keep it in single precision
        // or as text; voxels must match exactly.
        EXPECT_NEAR(back.origin()[i], original.origin()[i], 1e-5);
        EXPECT_NEAR(back.spacing()[i], original.spacing()[i], 1e-6);
      }
      EXPECT_EQ(back.coordsys(), identity());
      EXPECT_EQ(maxDifference(original, back), 0.0);
    }
  }
}

TEST(ImageFiles, CompressionFlagReachesTheWriter) {
  TempDir dir;
  Image image(makeRampImage({20, 20, 20}));
  image.write(dir.file("c.nrrd"), true);
  image.write(dir.file("r.nrrd"), false);
  // A NRRD header stays plain text even when the voxel data is compressed, so the encoding can be
  // searched for in the raw bytes.
  EXPECT_NE(readFile(dir.file("c.nrrd")).find("encoding: gzip"), std::string::npos);
  EXPECT_NE(readFile(dir.file("r.nrrd")).find("encoding: raw"), std::string::npos);
}

TEST(ImageFiles, NonRAIFileIsReorientedWithVoxelsFollowing) {
  TempDir dir;
  // index x runs along physical y, index y along -x, index z along -z
  Image permuted(makeIndexCodedImage({6, 4, 3}, {1.0, 2.0, 0.5}, {10.0, 20.0, 30.0}));
  Image::ImageType::DirectionType d;
  d.Fill(0.0);
  // Column j of the direction matrix is the physical direction of index axis j: d[1][0] = 1 sends
  // index x along +y. The zero fill matters, as just three entries are set.
  d[1][0] = 1.0;
  d[0][1] = -1.0;
  d[2][2] = -1.0;
  permuted.setCoordsys(d);
  permuted.write(dir.file("permuted.nrrd"));

  Image back(dir.file("permuted.nrrd"));
  EXPECT_EQ(back.coordsys(), identity());
  // Index y becomes x and index x becomes y, so sizes 6, 4, 3 turn into 4, 6, 3 and spacings 1, 2
  // into 2, 1.
  EXPECT_EQ(back.dims(), (Dims{{4, 6, 3}}));
  EXPECT_NEAR(back.spacing()[0], 2.0, 1e-9);
  EXPECT_NEAR(back.spacing()[1], 1.0, 1e-9);
  // every voxel keeps its value at its physical position
  forEachVoxel(permuted, [&](const Coord& c, float v) {
    const Coord there = back.physicalToLogical(permuted.logicalToPhysical(c));
    // Checked before the voxel is fetched, as an ITK pixel access does not check bounds. A failure
    // leaves this callback only, and the walk goes on with the next voxel.
    ASSERT_TRUE(back.getITKImage()->GetLargestPossibleRegion().IsInside(there));
    EXPECT_EQ(at(back, there), v);
  });
}

TEST(ImageFiles, FolderIsReadAsDICOMSeries) {
  TempDir dir;
  auto itkImage = makeRampImage({16, 16, 8}, {0.75, 0.75, 2.0}, {-5.0, 4.0, 12.0});
  Image source(itkImage);
  forEachVoxel(source, [&](const Coord& c, float) {
    // Each voxel gets its own whole number, from 0 up to 15 + 16 * 15 + 256 * 7 = 2047, so slices
    // read in the wrong order would show. source shares itkImage's buffer and sees these values
    // too.
    itkImage->SetPixel(c, static_cast<float>(c[0] + 16 * c[1] + 256 * c[2]));
  });
  writeDICOMSeries(itkImage, dir.path());

  // A folder path given to the constructor and an explicit readDICOMImage must give the same
  // result.
  for (const Image& back : {Image(dir.path()), Image(Image::readDICOMImage(dir.path()))}) {
    ASSERT_EQ(back.dims(), (Dims{{16, 16, 8}}));
    for (unsigned i = 0; i < 3; i++) {
      EXPECT_NEAR(back.origin()[i], source.origin()[i], 1e-4);
      EXPECT_NEAR(back.spacing()[i], source.spacing()[i], 1e-4);
    }
    EXPECT_EQ(maxDifference(source, back), 0.0);
  }
}

TEST(ImageFiles, DICOMSeriesIsNotReoriented) {
  TempDir dir;
  auto itkImage = makeRampImage({16, 16, 8});
  // index y runs along physical -y: not RAI
  Image::ImageType::DirectionType d;
  d.SetIdentity();
  d[1][1] = -1.0;
  // z is flipped along with y because DICOM stores just the row and column directions; the slice
  // normal is their cross product, (1, 0, 0) x (0, -1, 0) = (0, 0, -1).
  d[2][2] = -1.0;
  itkImage->SetDirection(d);
  writeDICOMSeries(itkImage, dir.path());

  Image back(dir.path());
  EXPECT_NEAR(back.coordsys()[1][1], -1.0, 1e-6);
  EXPECT_EQ(at(back, idx(5, 3, 2)), 5.0f);
}

TEST(ImageFiles, FailingDICOMFolderIsReported) {
  TempDir dir;
  try {
    Image::read(dir.path());
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& e) {
    // The folder is empty. Only the frame of the message is fixed, so the test compares the prefix
    // and the closing bracket and leaves the reason between them open.
    const std::string prefix = "Failed to read DICOM from " + dir.path() + "(";
    EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
    EXPECT_EQ(std::string(e.what()).back(), ')');
  }
}

TEST(ImageText, StreamFormAndSupportedTypes) {
  std::ostringstream os;
  os << Image(Dims{{10, 20, 30}});
  EXPECT_EQ(os.str(),
            "{\n\tdims: [10, 20, 30],\n\torigin: [0, 0, 0],\n\tsize: [10, 20, 30],\n\tspacing: [1, 1, 1]\n}");

  // The order of the names counts, as vectors compare element by element.
  EXPECT_EQ(Image::getSupportedTypes(),
            (std::vector<std::string>{"nrrd", "nii", "nii.gz", "mhd", "tiff", "jpeg", "jpg", "png", "dcm", "ima"}));
}

TEST(ImageVTK, ViewSharesTheBufferAndOutlivesTheImage) {
  vtkSmartPointer<vtkImageData> view;
  {
    Image image(makeRampImage({5, 4, 3}, {0.5, 1.0, 2.0}, {1.0, 2.0, 3.0}));
    view = image.getVTKImage();
    EXPECT_EQ(view->GetScalarPointer(), static_cast<void*>(image.getITKImage()->GetBufferPointer()));
    // A write through ITK must be visible through VTK at once, which a converted copy would not
    // show.
    image.getITKImage()->SetPixel(idx(1, 2, 1), 42.0f);
    EXPECT_EQ(view->GetScalarComponentAsFloat(1, 2, 1, 0), 42.0f);
    EXPECT_DOUBLE_EQ(view->GetSpacing()[2], 2.0);
    EXPECT_DOUBLE_EQ(view->GetOrigin()[1], 2.0);
  }
  // the image is gone; the view still holds its voxels
  EXPECT_EQ(view->GetScalarComponentAsFloat(4, 0, 0, 0), 4.0f);
  // These reads happen after the Image is destroyed, so the view must itself keep the voxel memory
  // alive.
  EXPECT_EQ(view->GetScalarComponentAsFloat(1, 2, 1, 0), 42.0f);
}

TEST(ImageVTK, PaddedImageConvertsWithoutShift) {
  Image image(makeIndexCodedImage({4, 4, 4}, {1.0, 1.0, 1.0}, {5.0, 6.0, 7.0}));
  image.pad(2, -1.0f);
  auto view = image.getVTKImage();
  int extent[6];
  view->GetExtent(extent);
  // Two voxels of padding on each side turn indices 0 to 3 into -2 to 5. The extent carries the
  // negative start, so the origin need not move.
  EXPECT_EQ(extent[0], -2);
  EXPECT_EQ(extent[1], 5);
  // the voxel of index (0,0,0) lies at the origin in both
  double p[3];
  const int ijk[3] = {0, 0, 0};
  view->TransformIndexToPhysicalPoint(ijk, p);
  EXPECT_DOUBLE_EQ(p[0], 5.0);
  // The code of a voxel is x + 100 * y + 10000 * z: 1 + 200 + 30000 = 30201.
  EXPECT_EQ(view->GetScalarComponentAsFloat(1, 2, 3, 0), 30201.0f);
  EXPECT_EQ(view->GetScalarComponentAsFloat(-2, 0, 0, 0), -1.0f);

  Image back(view);
  EXPECT_EQ(back.dims(), image.dims());
  EXPECT_EQ(back.origin(), image.origin());
  // Voxels are paired by physical position, so the comparison does not depend on both images
  // numbering their indices from the same start.
  forEachVoxel(image, [&](const Coord& c, float v) {
    EXPECT_EQ(at(back, back.physicalToLogical(image.logicalToPhysical(c))), v);
  });
}

TEST(ImageVTK, ImageFromVTKDataIsAnIndependentFloatCopy) {
  auto data = vtkSmartPointer<vtkImageData>::New();
  data->SetDimensions(3, 2, 2);
  data->SetSpacing(0.5, 1.5, 2.5);
  data->SetOrigin(-1.0, 0.0, 1.0);
  auto scalars = vtkSmartPointer<vtkShortArray>::New();
  // VTK runs x fastest, so index (2, 1, 1) is value number 2 + 3 * 1 + 6 * 1 = 11, the last of the
  // twelve.
  for (short v = 0; v < 12; v++) scalars->InsertNextValue(static_cast<short>(v * 3 - 10));
  data->GetPointData()->SetScalars(scalars);

  Image image(data);
  EXPECT_EQ(image.dims(), (Dims{{3, 2, 2}}));
  EXPECT_EQ(image.spacing(), vec(0.5, 1.5, 2.5));
  EXPECT_EQ(image.origin(), pt(-1.0, 0.0, 1.0));
  EXPECT_EQ(at(image, idx(2, 1, 1)), 23.0f);  // value 11 * 3 - 10

  // Changing the VTK array afterwards must not reach the image, unlike the shared buffer that
  // getVTKImage hands out.
  scalars->SetValue(11, 999);
  EXPECT_EQ(at(image, idx(2, 1, 1)), 23.0f);
}
