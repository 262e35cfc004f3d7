#pragma once

#include <itkSmartPointer.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Common/ItkForward.h"

namespace zorvane {

class Optimize;

//! Hands images to an Optimize in batches, whose domains it sets up side by side
//! (Optimize::AddImages); the domains come out in the order the images were added. The
//! images of a batch wait in memory until it is handed over, so a batch holds at most
//! 1 GiB of voxels (unless it is a single image), and at most four images per thread:
//! enough that a last image rarely sets up alone while the other threads wait.
class ImageBatch {
 public:
  using ImageType = itk::Image<float, 3>;

  explicit ImageBatch(Optimize* optimize);

  //! Queues an image (null: the placeholder of a fixed domain) and its name; hands the
  //! batch over first when the image would make it too large, and after it when it is full.
  void add(itk::SmartPointer<ImageType> image, const std::string& name);
  //! Hands over what is queued (nothing when nothing is).
  void flush();
  bool empty() const { return images_.empty(); }

 private:
  Optimize* optimize_;
  size_t capacity_;
  std::vector<itk::SmartPointer<ImageType>> images_;
  std::vector<std::string> names_;
  size_t bytes_ = 0;
};

}  // namespace zorvane
